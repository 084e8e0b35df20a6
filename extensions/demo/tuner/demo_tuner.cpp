// DemoTuner: a card manager for a tuner card with a transport stream and an audio output; it
// takes its channel from the "Channel" setting.
#include "demo/common/demo_component.h"

ZX_FILE_VERSION("1, 0, 5, 0");

namespace {

using namespace zantrix::demo;

constexpr MediaOutput kOutputs[] = {
    {kMediaStream, kFormatTransportStream, "Transport stream"},
    {kMediaAudio, kFormatPcm16, "Tuner audio"},
};

class DemoTuner final : public DemoCardManager {
 public:
  // The 2 is the number of entries in kOutputs and has to change together with that table.
  DemoTuner() : DemoCardManager("DemoTuner", kOutputs, 2) {}

  zx::HResult ZX_CALL Init(zx::HostServices* host, const char* roles[4], const zx::ModelSummary* models,
                           int32_t modelCount, zx::SettingsStorage* settings, zx::Logger* log) override {
    // The base receives settings and log first, because ApplySettings reads a setting and writes
    // to the log. Its own result is not used: Init returns what ApplySettings returns.
    DemoCardManager::Init(host, roles, models, modelCount, settings, log);
    return ApplySettings();
  }

  zx::HResult ZX_CALL ApplySettings() override {
    DemoCardManager::ApplySettings();
    channel_ = IntegerSetting("Channel", kDefaultChannel);
    Log(zx::kLogInfo, "tuned to channel %d", static_cast<int>(channel_));
    return zx::S_OK;
  }

  zx::HResult ZX_CALL RestoreDefaults() override {
    // Only the field changes here; the "Channel" setting is not written, so the next ApplySettings
    // takes the channel from IntegerSetting again.
    channel_ = kDefaultChannel;
    Log(zx::kLogInfo, "back to channel %d", static_cast<int>(channel_));
    return zx::S_OK;
  }

 private:
  static constexpr int32_t kDefaultChannel = 1;
  // Starts at the default so that the channel has a defined value before Init has run.
  int32_t channel_ = kDefaultChannel;
};

}  // namespace

ZX_EXPORT int32_t ZX_CALL GetZantrixExtDllInfo(zx::ExtensionModule* info) {
  return FillInfo(info, zx::kCardManager, "DemoTuner", "Demo card manager: tuner with transport stream and audio");
}

ZX_EXPORT zx::HResult ZX_CALL CreateInstance(const zx::Guid* iid, void** out) {
  return CreateComponent<DemoTuner>(iid, out);
}
