// DemoAudioLevel: a filter for the audio of both demo card managers. Its tree item "Audio
// level" shows a meter of the level the card manager forwards, with the peak since Prepare.
#include "demo/common/demo_component.h"

ZX_FILE_VERSION("1, 0, 2, 1");

namespace {

using namespace zantrix::demo;

constexpr AcceptedMedia kAccepted[] = {
    {kMediaAudio, {kFormatPcm16}, 1},
};

class DemoAudioLevel final : public DemoFilter {
 public:
  DemoAudioLevel() : DemoFilter("DemoAudioLevel") {}

  zx::HResult ZX_CALL Init(zx::HostServices* host, zx::SettingsStorage* settings, zx::Logger* log, int32_t inputCount,
                           zx::MediaDescriptor** inputs) override {
    DemoFilter::Init(host, settings, log, inputCount, inputs);
    AddOwnItem("Audio level");
    return zx::S_OK;
  }

  zx::HResult ZX_CALL Prepare() override {
    level_ = 0;
    peak_ = 0;
    return zx::S_OK;
  }

  // The loudest of our inputs is the level shown.
  zx::HResult ZX_CALL OnMediaValues(int32_t count, const int32_t* values, int32_t) override {
    return Guarded(zx::S_OK, [&] {
      int32_t loudest = 0;
      for (int32_t i = 0; values && i < count && i < inputCount(); ++i) loudest = std::max(loudest, values[i]);
      level_ = loudest;
      if (loudest > peak_) peak_ = loudest;
      RefreshViews();
      return zx::S_OK;
    });
  }
  zx::HResult ZX_CALL Halt() override {
    DemoFilter::Halt();
    Log(zx::kLogInfo, "peak level %d", static_cast<int>(peak_));
    return zx::S_OK;
  }
  zx::HResult ZX_CALL RestoreDefaults() override {
    peak_ = 0;
    return Guarded(zx::E_FAIL, [&] {
      RefreshViews();
      return zx::S_OK;
    });
  }

  int32_t ZX_CALL ShowView(zx::ZxWindow mainWindow, zx::Rect area, int32_t, int32_t, int32_t) override {
    return Guarded(int32_t{1}, [&] {
      if (MeterView* v = meter_.Place(mainWindow, area, [](QWidget* parent) {
            return new MeterView(parent, QStringLiteral("Audio level (filter)"));
          }))
        v->setObjectName(QStringLiteral("DemoAudioLevel.view"));
      RefreshViews();
      return int32_t{1};
    });
  }
  int32_t ZX_CALL HideView() override {
    return Guarded(int32_t{1}, [&] {
      meter_.SetVisible(false);
      return int32_t{1};
    });
  }

 protected:
  void RefreshViews() override {
    if (MeterView* v = meter_.get()) v->SetLevel(level_, peak_, capturing());
  }

 private:
  // Written on the GUI thread; Halt reads the peak on the worker thread.
  std::atomic<int32_t> level_{0};
  std::atomic<int32_t> peak_{0};
  Placed<MeterView> meter_;
};

}  // namespace

ZX_EXPORT int32_t ZX_CALL GetZantrixExtDllInfo(zx::ExtensionModule* info) {
  return FillInfo(info, zx::kFilter, "DemoAudioLevel", "Demo filter: audio level meter");
}

ZX_EXPORT zx::HResult ZX_CALL CreateInstance(const zx::Guid* iid, void** out) {
  return CreateComponent<DemoAudioLevel>(iid, out);
}

ZX_EXPORT int32_t ZX_CALL GetInputMediaInfos(int32_t mediaType, int32_t* count, int32_t* infos, int32_t reserved) {
  return AnswerMediaInfos(kAccepted, 1, mediaType, count, infos);
}
