// DemoCapture: a card manager for an analogue capture card with a video and an audio output.
// Without a card it plays a test pattern and a swelling audio level. Its page tool bar gets
// "Preview" (the picture on or off), "Snapshot" (the current frame into the log pane) and
// "Zantrix View" (asks the plug-ins to show the view window).
//
// Built as MgrKolbe.dll: a card manager of that file name gets a device page whether or not
// the model database identified a card, so the demo has a page on any machine.
#include "common/demo_component.h"

ZX_FILE_VERSION("1, 2, 0, 3");

namespace {

using namespace zantrix::demo;

constexpr MediaOutput kOutputs[] = {
    {kMediaVideo, kFormatYuy2, "Video input"},
    {kMediaAudio, kFormatPcm16, "Audio input"},
};

class DemoCapture final : public DemoCardManager {
 public:
  DemoCapture() : DemoCardManager("DemoCapture", kOutputs, 2) {}

  zx::HResult ZX_CALL Init(zx::HostServices* host, const char* roles[4],
                           const zx::ModelSummary* models, int32_t modelCount,
                           zx::SettingsStorage* settings, zx::Logger* log) override {
    DemoCardManager::Init(host, roles, models, modelCount, settings, log);
    if (host) {
      host->ToolbarButton(AsComponent(), kPreviewButton, kImageComponent, "Preview", 1, preview_ ? 1 : 0);
      host->ToolbarButton(AsComponent(), kSnapshotButton, kImageComponent, "Snapshot", 0, 0);
      host->ToolbarButton(AsComponent(), kViewWindowButton, kImageComponent, "Zantrix View", 0, 0);
    }
    return zx::S_OK;
  }

  zx::HResult ZX_CALL OnCommand(int32_t subId, int32_t* state) override {
    return Guarded(zx::E_FAIL, [&] {
      if (!state) return zx::E_FAIL;
      switch (subId) {
        case kPreviewButton:
          preview_ = *state != 0;
          Log(zx::kLogInfo, "preview %s", preview_ ? "on" : "off");
          RefreshViews();
          return zx::S_OK;
        case kSnapshotButton:
          *state = 0;  // a push button: never left pressed
          Say("snapshot: frame %d, audio level %d", static_cast<int>(frame()), static_cast<int>(level()));
          if (logger()) logger()->ShowLogWindow(1);
          return zx::S_OK;
        case kViewWindowButton:
          *state = 0;
          if (host()) host()->ForwardToPlugIns(kHostEventShowViewWindow, 0, 0, 0, 0);
          return zx::S_OK;
        default:
          return zx::E_FAIL;
      }
    });
  }

 protected:
  bool Previewing() const override { return preview_; }

 private:
  static constexpr int32_t kPreviewButton = 0;
  static constexpr int32_t kSnapshotButton = 1;
  static constexpr int32_t kViewWindowButton = 2;
  bool preview_ = true;  // GUI thread only
};

}  // namespace

ZX_EXPORT int32_t ZX_CALL GetZantrixExtDllInfo(zx::ExtensionModule* info) {
  return FillInfo(info, zx::kCardManager, "DemoCapture", "Demo card manager: analogue video and audio capture");
}

ZX_EXPORT zx::HResult ZX_CALL CreateInstance(const zx::Guid* iid, void** out) {
  return CreateComponent<DemoCapture>(iid, out);
}
