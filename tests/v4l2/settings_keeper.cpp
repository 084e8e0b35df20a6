// A plug-in that keeps the settings store its page lends it, so that a test can change the
// page's settings while the page lives (as the operator's editing of the settings would),
// then Apply.
#include <atomic>
#include <cstdio>

#include "zantrix/zantrix.h"

namespace {

zx::SettingsStorage* kept = nullptr;  // the last store an Init lent, with our reference

class Keeper final : public zx::PlugIn {
 public:
  zx::HResult ZX_CALL QueryInterface(const zx::Guid* iid, void** out) override {
    if (!out) return zx::E_FAIL;
    *out = nullptr;
    if (!iid || !(*iid == zx::IID_Unknown || *iid == zx::IID_Component || *iid == zx::IID_PlugIn))
      return zx::E_NOINTERFACE;
    *out = static_cast<zx::PlugIn*>(this);
    AddRef();
    return zx::S_OK;
  }
  uint32_t ZX_CALL AddRef() override { return ++refs_; }
  uint32_t ZX_CALL Release() override {
    const uint32_t left = --refs_;
    if (left == 0) {
      if (store_) {
        if (kept == store_) kept = nullptr;
        store_->Release();
      }
      delete this;
    }
    return left;
  }
  zx::HResult ZX_CALL Prepare() override { return zx::S_OK; }
  zx::HResult ZX_CALL Unprepare() override { return zx::S_OK; }
  zx::HResult ZX_CALL Run() override { return zx::S_OK; }
  zx::HResult ZX_CALL Halt() override { return zx::S_OK; }
  zx::HResult ZX_CALL ApplySettings() override { return zx::S_OK; }
  zx::HResult ZX_CALL RunTest() override { return zx::S_OK; }
  zx::HResult ZX_CALL RestoreDefaults() override { return zx::S_OK; }
  int32_t ZX_CALL ShowView(zx::ZxWindow, zx::Rect, int32_t, int32_t, int32_t) override { return 1; }
  int32_t ZX_CALL HideView() override { return 1; }
  zx::HResult ZX_CALL Reserved12() override { return zx::E_NOTIMPL; }
  zx::HResult ZX_CALL OnCommand(int32_t, int32_t*) override { return zx::S_OK; }
  zx::HResult ZX_CALL OnTimer(int32_t) override { return zx::S_OK; }
  zx::HResult ZX_CALL Init(zx::HostServices*, zx::CardManager*, zx::SettingsStorage* settings, zx::Logger*) override {
    if (settings && !store_) (store_ = kept = settings)->AddRef();
    return zx::S_OK;
  }
  zx::HResult ZX_CALL Reserved16() override { return zx::E_NOTIMPL; }
  zx::HResult ZX_CALL OnHostEvent(int32_t, int32_t, int32_t, int32_t, int32_t) override { return zx::S_OK; }

 private:
  ~Keeper() = default;
  std::atomic<uint32_t> refs_{1};
  zx::SettingsStorage* store_ = nullptr;
};

}  // namespace

ZX_EXPORT int32_t ZX_CALL GetZantrixExtDllInfo(zx::ExtensionModule* info) {
  if (!info) return 0;
  info->kind = zx::kPlugIn;
  std::snprintf(info->name, sizeof info->name, "SettingsKeeper");
  std::snprintf(info->description, sizeof info->description, "Keeps its page's settings store for a test");
  return 1;
}

ZX_EXPORT zx::HResult ZX_CALL CreateInstance(const zx::Guid* iid, void** out) {
  if (!out) return zx::E_FAIL;
  auto* k = new Keeper;
  const zx::HResult hr = k->QueryInterface(iid, out);
  k->Release();
  return hr;
}

// The store the last Init lent, or null; valid while that plug-in lives.
ZX_EXPORT zx::SettingsStorage* SettingsKeeperStore() { return kept; }
