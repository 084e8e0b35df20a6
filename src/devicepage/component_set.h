// The extension objects of one device page: the card manager, its filters and plug-ins, and
// one Component pointer for each, in creation order. Every pointer here carries one
// reference of the page's own, released exactly once, in the order the page's teardown needs.
//
// An object's Component pointer need not be the pointer it was created as (a C module often
// keeps one struct with an interface pointer per face): the set never compares the two, and
// knows which pointers belong to one object by their places, not by their addresses.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "extensions/interface_slots.h"
#include "zantrix/card_manager.h"
#include "zantrix/extension_module.h"
#include "zantrix/filter.h"
#include "zantrix/plugin.h"
#include "zantrix/ref_ptr.h"

namespace zantrix::devicepage {

class ComponentSet {
 public:
  static constexpr int32_t kMaxFilters = 16;
  static constexpr int32_t kMaxPlugIns = 16;
  static constexpr int32_t kMaxComponents = 33;  // the card manager, 16 filters, 16 plug-ins

  ComponentSet() = default;
  ComponentSet(const ComponentSet&) = delete;
  ComponentSet& operator=(const ComponentSet&) = delete;
  ~ComponentSet() { ReleaseAll(); }

  // Each takes over the reference it is given. False when the table is full (or the pointer
  // null): the reference is released then, so none is lost.
  bool SetCardManager(zx::RefPtr<zx::CardManager> cardManager);
  bool AddComponent(zx::RefPtr<zx::Component> component, const zx::ExtensionModule* module);
  bool AddFilter(zx::RefPtr<zx::Filter> filter);
  bool AddPlugIn(zx::RefPtr<zx::PlugIn> plugIn);

  zx::CardManager* cardManager() const { return cardManager_.Get(); }
  int32_t componentCount() const { return componentCount_.load(std::memory_order_acquire); }
  int32_t filterCount() const { return filterCount_; }
  int32_t plugInCount() const { return plugInCount_; }
  zx::Component* component(int32_t i) const { return components_[i].Get(); }
  zx::Filter* filter(int32_t i) const { return filters_[i].Get(); }
  zx::PlugIn* plugIn(int32_t i) const { return plugIns_[i].Get(); }
  const zx::ExtensionModule* module(int32_t i) const { return modules_[i]; }
  // The index of the first component equal to key; -1 when none.
  int32_t IndexOf(const void* key) const;

  // Any thread: the module of the first component whose Component pointer is key. The
  // answer stays valid after ReleaseAll, since keys are never rewritten.
  const zx::ExtensionModule* FindModule(const void* key) const;
  // The module of the object that key is any interface of that the page holds (its Component,
  // card-manager, filter or plug-in pointer), for naming a call into it; null when none.
  const zx::ExtensionModule* ModuleOfInterface(const void* key) const;

  // The card manager, then every filter, every component, every plug-in, each in index order.
  // guard(module, release) runs each release, so that a caller can guard it as a call into
  // that module. An object whose Release answered 0 (or threw) is gone: the page's other
  // pointers to it are not released again, since the object kept fewer references than it
  // handed out. Returns how many were spared so. A pointer whose table has no Release is let
  // go without a call: its reference cannot be given back.
  template <typename Guard>
  int32_t ReleaseAll(Guard&& guard) {
    bool gone[kMaxComponents] = {};
    int32_t spared = 0;
    // object: the component index of the object the pointer belongs to.
    auto release = [&](auto& held, int32_t object) {
      auto* raw = held.Detach();
      if (!raw) return;
      if (object >= 0 && gone[object]) {
        ++spared;
        return;
      }
      if (!extensions::HasSlot(raw, extensions::slot::kRelease)) return;
      uint32_t left = 0;
      const bool returned = guard(object >= 0 ? modules_[object] : nullptr, [&] { left = raw->Release(); });
      if (object >= 0 && (!returned || left == 0)) gone[object] = true;
    };
    release(cardManager_, 0);
    for (int32_t f = 0; f < kMaxFilters; ++f) release(filters_[f], FilterObject(f));
    for (int32_t i = 0; i < kMaxComponents; ++i) release(components_[i], i);
    for (int32_t p = 0; p < kMaxPlugIns; ++p) release(plugIns_[p], PlugInObject(p));
    return spared;
  }
  int32_t ReleaseAll() {
    return ReleaseAll([](const zx::ExtensionModule*, auto&& release) {
      release();
      return true;
    });
  }

 private:
  // Filter f is component 1 + f; plug-in p comes after the card manager and every filter.
  // -1 when that place holds no component (the pointer was added without one).
  int32_t FilterObject(int32_t f) const { return Existing(1 + f); }
  int32_t PlugInObject(int32_t p) const { return Existing(1 + filterCount_ + p); }
  int32_t Existing(int32_t i) const { return i < componentCount() ? i : -1; }

  zx::RefPtr<zx::CardManager> cardManager_;
  zx::RefPtr<zx::Filter> filters_[kMaxFilters];
  zx::RefPtr<zx::Component> components_[kMaxComponents];
  zx::RefPtr<zx::PlugIn> plugIns_[kMaxPlugIns];
  const zx::ExtensionModule* modules_[kMaxComponents] = {};  // Not owned: registry records.
  // The Component pointers as they were added; read by loggers on any thread.
  const void* keys_[kMaxComponents] = {};
  // The card-manager, filter and plug-in pointers as they were added, read the same way.
  std::atomic<const void*> faces_[1 + kMaxFilters + kMaxPlugIns] = {};
  int32_t filterCount_ = 0;
  int32_t plugInCount_ = 0;
  std::atomic<int32_t> componentCount_{0};  // published after the entry is written
};

}  // namespace zantrix::devicepage
