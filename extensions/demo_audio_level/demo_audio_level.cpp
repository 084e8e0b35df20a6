// DemoAudioLevel: a filter for the audio of both demo card managers; it logs the level the
// card manager forwards.
#include "common/demo_component.h"

// Keeps the highest value forwarded on any input and logs it at Halt. OnMediaValues raises peak_,
// Halt reports it without clearing it, and RestoreDefaults sets it back to 0.
ZX_FILE_VERSION("1, 0, 2, 1");

namespace {

using namespace zantrix::demo;

constexpr AcceptedMedia kAccepted[] = {
    {kMediaAudio, {kFormatPcm16}, 1},
};

class DemoAudioLevel final : public DemoFilter {
 public:
  DemoAudioLevel() : DemoFilter("DemoAudioLevel") {}

  zx::HResult ZX_CALL OnMediaValues(int32_t count, const int32_t* values, int32_t arg) override {
    // A null array skips the loop, and the smaller of count and inputCount() bounds it: count 4
    // with 2 inputs reads values[0] and values[1]. If peak_ is 200, values 300 and 120 leave it at
    // 300.
    for (int32_t i = 0; values && i < count && i < inputCount(); ++i)
      if (values[i] > peak_) peak_ = values[i];
    return DemoFilter::OnMediaValues(count, values, arg);
  }
  zx::HResult ZX_CALL Halt() override {
    Log(zx::kLogInfo, "peak level %d", static_cast<int>(peak_));
    return zx::S_OK;
  }
  zx::HResult ZX_CALL RestoreDefaults() override {
    peak_ = 0;
    return zx::S_OK;
  }

 private:
  int32_t peak_ = 0;
};

}  // namespace

ZX_EXPORT int32_t ZX_CALL GetZantrixExtDllInfo(zx::ExtensionModule* info) {
  return FillInfo(info, zx::kFilter, "DemoAudioLevel", "Demo filter: audio level meter");
}

ZX_EXPORT zx::HResult ZX_CALL CreateInstance(const zx::Guid* iid, void** out) {
  return CreateComponent<DemoAudioLevel>(iid, out);
}

ZX_EXPORT int32_t ZX_CALL GetInputMediaInfos(int32_t mediaType, int32_t* count, int32_t* infos,
                                             int32_t reserved) {
  // The 1 is the number of rows in kAccepted and must grow with the table.
  return AnswerMediaInfos(kAccepted, 1, mediaType, count, infos);
}
