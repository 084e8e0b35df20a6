// A component that counts its references and records its timer ticks and window requests.
#pragma once

#include <functional>
#include <stdexcept>
#include <vector>

#include "zantrix/quiet_component.h"

namespace zantrix::test {

// Release only counts and never deletes, so the test owns the object and can read refs after the
// last release. The count starts at 1, standing for the creator's own reference.
class FakeComponent final : public zx::QuietComponent<zx::Component> {
 public:
  zx::HResult ZX_CALL QueryInterface(const zx::Guid*, void** out) override {
    *out = nullptr;
    return zx::E_NOINTERFACE;
  }
  uint32_t ZX_CALL AddRef() override { return ++refs; }
  uint32_t ZX_CALL Release() override { return --refs; }
  zx::HResult ZX_CALL OnTimer(int32_t value) override {
    // Recorded before the hook and the throw, so a tick that ends in an exception still appears in
    // the list.
    ticks.push_back(value);
    if (onTick) onTick();
    if (throwOnTimer) throw std::runtime_error("tick");
    return 0;
  }

  int refs = 1;
  bool throwOnTimer = false;
  std::function<void()> onTick;
  std::vector<int32_t> ticks;
};

// Answers GetWindow(key) with the window given for it.
class FakeWindowProvider final : public zx::WindowProvider {
 public:
  zx::HResult ZX_CALL QueryInterface(const zx::Guid*, void** out) override {
    *out = nullptr;
    return zx::E_NOINTERFACE;
  }
  // Fixed numbers, not a count: Release never reports 0, and the provider's lifetime stays with
  // the test that made it.
  uint32_t ZX_CALL AddRef() override { return 2; }
  uint32_t ZX_CALL Release() override { return 1; }
  zx::HResult ZX_CALL Unused3() override { return 0; }
  zx::HResult ZX_CALL Unused4() override { return 0; }
  zx::HResult ZX_CALL Unused5() override { return 0; }
  zx::HResult ZX_CALL Unused6() override { return 0; }
  zx::HResult ZX_CALL Unused7() override { return 0; }
  zx::HResult ZX_CALL Unused8() override { return 0; }
  zx::HResult ZX_CALL Unused9() override { return 0; }
  zx::HResult ZX_CALL Unused10() override { return 0; }
  zx::ZxWindow ZX_CALL GetWindow(int32_t key) override {
    // Noted before the hook runs and before a throw, so asked also holds the requests that failed.
    // A key other than windowKey gets 0, meaning no window.
    asked.push_back(key);
    if (onAsk) onAsk();
    if (throws) throw std::runtime_error("window");
    return key == windowKey ? window : 0;
  }

  int32_t windowKey = 0;
  zx::ZxWindow window = 0;
  bool throws = false;
  std::function<void()> onAsk;
  std::vector<int32_t> asked;
};

}  // namespace zantrix::test
