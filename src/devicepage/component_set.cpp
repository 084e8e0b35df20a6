/*
 * Fills a page's tables of extension objects and finds which module a raw pointer belongs to.
 * Additions publish raw pointers with release stores and lookups load them with acquire, so
 * loggers on other threads need no lock. Module lookup goes by place, so components must be added
 * in the order card manager, filters, plug-ins.
 */
#include "devicepage/component_set.h"

namespace zantrix::devicepage {

bool ComponentSet::SetCardManager(zx::RefPtr<zx::CardManager> cardManager) {
  if (cardManager_ || !cardManager) return false;
  faces_[0].store(cardManager.Get(), std::memory_order_release);
  cardManager_ = std::move(cardManager);
  return true;
}

bool ComponentSet::AddComponent(zx::RefPtr<zx::Component> component, const zx::ExtensionModule* module) {
  int32_t n = componentCount_.load(std::memory_order_relaxed);
  if (n >= kMaxComponents || !component) return false;
  // Taken before the move below, which leaves component null.
  keys_[n] = component.Get();
  modules_[n] = module;
  components_[n] = std::move(component);
  // Raised last, so a reader that sees n + 1 also sees the key and module at n.
  componentCount_.store(n + 1, std::memory_order_release);
  return true;
}

bool ComponentSet::AddFilter(zx::RefPtr<zx::Filter> filter) {
  if (filterCount_ >= kMaxFilters || !filter) return false;
  faces_[1 + filterCount_].store(filter.Get(), std::memory_order_release);
  filters_[filterCount_++] = std::move(filter);
  return true;
}

bool ComponentSet::AddPlugIn(zx::RefPtr<zx::PlugIn> plugIn) {
  if (plugInCount_ >= kMaxPlugIns || !plugIn) return false;
  // Plug-in faces start at slot 17, however few filters there are.
  faces_[1 + kMaxFilters + plugInCount_].store(plugIn.Get(), std::memory_order_release);
  plugIns_[plugInCount_++] = std::move(plugIn);
  return true;
}

int32_t ComponentSet::IndexOf(const void* key) const {
  if (!key) return -1;
  int32_t n = componentCount();
  for (int32_t i = 0; i < n; ++i)
    if (keys_[i] == key) return i;
  return -1;
}

const zx::ExtensionModule* ComponentSet::FindModule(const void* key) const {
  int32_t i = IndexOf(key);
  return i < 0 ? nullptr : modules_[i];
}

const zx::ExtensionModule* ComponentSet::ModuleOfInterface(const void* key) const {
  if (!key) return nullptr;
  if (const zx::ExtensionModule* m = FindModule(key)) return m;
  int32_t n = componentCount();
  // A face can be present before its component is added; the answer is then null.
  auto moduleAt = [&](int32_t i) { return i >= 0 && i < n ? modules_[i] : nullptr; };
  if (faces_[0].load(std::memory_order_acquire) == key) return moduleAt(0);
  // Filters are components 1 to filterCount; the plug-ins follow them in their order.
  int32_t filters = 0;
  for (int32_t f = 0; f < kMaxFilters; ++f) {
    const void* face = faces_[1 + f].load(std::memory_order_acquire);
    // Slots fill without gaps, so the first null ends the filters.
    if (!face) break;
    ++filters;
    if (face == key) return moduleAt(1 + f);
  }
  for (int32_t p = 0; p < kMaxPlugIns; ++p) {
    const void* face = faces_[1 + kMaxFilters + p].load(std::memory_order_acquire);
    if (!face) break;
    // With 2 filters, plug-in 0 is component 3, though its face is in slot 17.
    if (face == key) return moduleAt(1 + filters + p);
  }
  return nullptr;
}

}  // namespace zantrix::devicepage
