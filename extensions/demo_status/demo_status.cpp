// DemoStatus: a plug-in that works beside any card manager and logs what the host relays.
#include "common/demo_component.h"

// Writes a log line when it is attached, for each host event and when its view is shown. Init
// keeps the pointers it is given; OnHostEvent and ShowView only log and return, without acting on
// what they receive.
ZX_FILE_VERSION("1, 0, 0, 4");

namespace {

using namespace zantrix::demo;

class DemoStatus final : public DemoComponent<zx::PlugIn> {
 public:
  DemoStatus() : DemoComponent("DemoStatus") {}

  zx::HResult ZX_CALL Init(zx::HostServices* host, zx::CardManager* cardManager,
                           zx::SettingsStorage* settings, zx::Logger* log) override {
    Keep(host, settings, log);
    cardManager_ = cardManager;
    // A null cardManager is accepted: it changes only the wording here, and Init still succeeds.
    Log(zx::kLogInfo, "attached %s a card manager", cardManager ? "to" : "without");
    return zx::S_OK;
  }
  zx::HResult ZX_CALL Reserved16() override { return zx::E_NOTIMPL; }
  zx::HResult ZX_CALL OnHostEvent(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) override {
    Log(zx::kLogInfo, "host event %d %d %d %d %d", a, b, c, d, e);
    return zx::S_OK;
  }

  // Creates no window, so the parent and area stay unnamed; the 1 is the same answer DemoPreview
  // gives after placing its view.
  int32_t ZX_CALL ShowView(zx::ZxWindow, zx::Rect, int32_t, int32_t, int32_t) override {
    Log(zx::kLogInfo, "status shown");
    return 1;
  }

 private:
  zx::CardManager* cardManager_ = nullptr;  // valid while the page lives; Not owned.
};

}  // namespace

ZX_EXPORT int32_t ZX_CALL GetZantrixExtDllInfo(zx::ExtensionModule* info) {
  return FillInfo(info, zx::kPlugIn, "DemoStatus", "Demo plug-in: logs what happens on its page");
}

ZX_EXPORT zx::HResult ZX_CALL CreateInstance(const zx::Guid* iid, void** out) {
  return CreateComponent<DemoStatus>(iid, out);
}
