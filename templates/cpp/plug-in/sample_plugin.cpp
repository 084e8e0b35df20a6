// A minimal plug-in in C++: a tree item of its own under "Plug-Ins".
#include <zantrix/zantrix.h>

#include <atomic>
#include <cstdio>
#include <new>

namespace {

class SamplePlugIn final : public zx::PlugIn {
 public:
  zx::HResult ZX_CALL QueryInterface(const zx::Guid* iid, void** out) override {
    if (!iid || !out) return zx::E_FAIL;
    if (*iid == zx::IID_Unknown || *iid == zx::IID_Component || *iid == zx::IID_PlugIn) {
      *out = static_cast<zx::PlugIn*>(this);
      AddRef();
      return zx::S_OK;
    }
    *out = nullptr;
    return zx::E_NOINTERFACE;
  }
  uint32_t ZX_CALL AddRef() override { return ++refs_; }
  uint32_t ZX_CALL Release() override {
    uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  // host is lent: it is valid until the last Release, so a plug-in may keep it unreferenced.
  zx::HResult ZX_CALL Init(zx::HostServices* host, zx::CardManager*, zx::SettingsStorage*, zx::Logger*) override {
    if (host) host->AddTreeItem(static_cast<zx::Component*>(this), 20, "Sample (C++)", 0, 0, 0);
    return zx::S_OK;
  }
  zx::HResult ZX_CALL Reserved16() override { return zx::E_NOTIMPL; }
  zx::HResult ZX_CALL OnHostEvent(int32_t, int32_t, int32_t, int32_t, int32_t) override { return zx::S_OK; }
  // The item was selected: show a view in area (main window coordinates). Nonzero accepts.
  int32_t ZX_CALL ShowView(zx::ZxWindow, zx::Rect, int32_t, int32_t, int32_t) override { return 1; }
  // Another item is about to be selected: nonzero lets it go.
  int32_t ZX_CALL HideView() override { return 1; }

  zx::HResult ZX_CALL Prepare() override { return zx::S_OK; }
  zx::HResult ZX_CALL Unprepare() override { return zx::S_OK; }
  zx::HResult ZX_CALL Run() override { return zx::S_OK; }
  zx::HResult ZX_CALL Halt() override { return zx::S_OK; }
  zx::HResult ZX_CALL ApplySettings() override { return zx::S_OK; }
  zx::HResult ZX_CALL RunTest() override { return zx::S_OK; }
  zx::HResult ZX_CALL RestoreDefaults() override { return zx::S_OK; }
  zx::HResult ZX_CALL Reserved12() override { return zx::E_NOTIMPL; }
  zx::HResult ZX_CALL OnCommand(int32_t, int32_t*) override { return zx::S_OK; }
  zx::HResult ZX_CALL OnTimer(int32_t) override { return zx::S_OK; }

 private:
  ~SamplePlugIn() = default;
  std::atomic<uint32_t> refs_{1};
};

}  // namespace

ZX_EXPORT int32_t ZX_CALL GetZantrixExtDllInfo(zx::ExtensionModule* info) {
  info->kind = zx::kPlugIn;
  std::snprintf(info->name, sizeof info->name, "CppSamplePlugIn");
  std::snprintf(info->description, sizeof info->description, "Sample plug-in in C++");
  return 1;
}

ZX_EXPORT zx::HResult ZX_CALL CreateInstance(const zx::Guid* iid, void** out) {
  auto* plugIn = new (std::nothrow) SamplePlugIn;
  if (!plugIn) return zx::E_FAIL;
  zx::HResult hr = plugIn->QueryInterface(iid, out);
  plugIn->Release();
  return hr;
}
