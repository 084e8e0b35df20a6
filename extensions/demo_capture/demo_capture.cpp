// DemoCapture: a card manager for an analogue capture card with a video and an audio output,
// and a "Preview" check button on its page's tool bar.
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
    if (host) host->ToolbarButton(AsComponent(), kPreviewButton, kImageComponent, "Preview", 1, 0);
    return zx::S_OK;
  }

  zx::HResult ZX_CALL OnCommand(int32_t subId, int32_t* state) override {
    if (subId != kPreviewButton || !state) return zx::E_FAIL;
    preview_ = *state != 0;
    Log(zx::kLogInfo, "preview %s", preview_ ? "on" : "off");
    return zx::S_OK;
  }

 private:
  static constexpr int32_t kPreviewButton = 0;
  bool preview_ = false;
};

}  // namespace

ZX_EXPORT int32_t ZX_CALL GetZantrixExtDllInfo(zx::ExtensionModule* info) {
  return FillInfo(info, zx::kCardManager, "DemoCapture", "Demo card manager: analogue video and audio capture");
}

ZX_EXPORT zx::HResult ZX_CALL CreateInstance(const zx::Guid* iid, void** out) {
  return CreateComponent<DemoCapture>(iid, out);
}
