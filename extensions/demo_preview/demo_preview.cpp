// DemoPreview: a filter for the video of DemoCapture and the transport stream of DemoTuner.
// Its tree item "Preview" shows the frames the card manager forwards, drawn again here, so
// what moves there has come through the page's forwarding.
#include "common/demo_component.h"

ZX_FILE_VERSION("1, 1, 0, 0");

namespace {

using namespace zantrix::demo;

constexpr AcceptedMedia kAccepted[] = {
    {kMediaVideo, {kFormatYuy2, kFormatNv12}, 2},
    {kMediaStream, {kFormatTransportStream}, 1},
};

class DemoPreview final : public DemoFilter {
 public:
  DemoPreview() : DemoFilter("DemoPreview") {}

  zx::HResult ZX_CALL Init(zx::HostServices* host, zx::SettingsStorage* settings, zx::Logger* log,
                           int32_t inputCount, zx::MediaDescriptor** inputs) override {
    DemoFilter::Init(host, settings, log, inputCount, inputs);
    AddOwnItem("Preview");
    return zx::S_OK;
  }

  zx::HResult ZX_CALL Prepare() override {
    received_ = 0;
    lastFrame_ = 0;
    return zx::S_OK;
  }

  // values[0] is the frame number on our first input.
  zx::HResult ZX_CALL OnMediaValues(int32_t count, const int32_t* values, int32_t) override {
    return Guarded(zx::S_OK, [&] {
      if (!values || count < 1 || inputCount() < 1) return zx::S_OK;
      lastFrame_ = values[0];
      ++received_;
      RefreshViews();
      return zx::S_OK;
    });
  }

  zx::HResult ZX_CALL Halt() override {
    DemoFilter::Halt();
    Log(zx::kLogInfo, "%d frame(s) previewed", static_cast<int>(received_));
    return zx::S_OK;
  }

  int32_t ZX_CALL ShowView(zx::ZxWindow mainWindow, zx::Rect area, int32_t, int32_t, int32_t) override {
    return Guarded(int32_t{1}, [&] {
      if (PatternView* v = view_.Place(mainWindow, area, [](QWidget* parent) {
            return new PatternView(parent, QStringLiteral("Preview (filter)"));
          }))
        v->setObjectName(QStringLiteral("DemoPreview.view"));
      RefreshViews();
      return int32_t{1};
    });
  }
  int32_t ZX_CALL HideView() override {
    return Guarded(int32_t{1}, [&] {
      view_.SetVisible(false);
      return int32_t{1};
    });
  }

 protected:
  void RefreshViews() override {
    if (PatternView* v = view_.get()) v->SetState(lastFrame_, capturing(), true);
  }

 private:
  std::atomic<int32_t> received_{0};  // read by Halt on the worker thread
  std::atomic<int32_t> lastFrame_{0};
  Placed<PatternView> view_;
};

}  // namespace

ZX_EXPORT int32_t ZX_CALL GetZantrixExtDllInfo(zx::ExtensionModule* info) {
  return FillInfo(info, zx::kFilter, "DemoPreview", "Demo filter: previews video and transport streams");
}

ZX_EXPORT zx::HResult ZX_CALL CreateInstance(const zx::Guid* iid, void** out) {
  return CreateComponent<DemoPreview>(iid, out);
}

ZX_EXPORT int32_t ZX_CALL GetInputMediaInfos(int32_t mediaType, int32_t* count, int32_t* infos,
                                             int32_t reserved) {
  return AnswerMediaInfos(kAccepted, 2, mediaType, count, infos);
}
