// DemoPreview: a filter for the video of DemoCapture and the transport stream of DemoTuner.
// Its tree item "Preview" shows the card's frames: the newest one taken from the stream's
// frame source (the SDK's media convention, through ZxFrameReader) each time the card manager
// forwards a frame number, drawn from its planes as they lie (YUY2, UYVY, NV12, I420, BGRA),
// in the format each frame says it has. An input without frames (a stream, or a card manager that offers none) gets the
// test pattern of the forwarded number drawn here instead. Its tool bar button "Brighter"
// does the filter's work: each frame lifted by a quarter of full scale, with an overlay. A
// frame that comes without data is dropped: counted, said once in the log, and in the sum at
// Halt.
#include <QPainter>

#include "demo/common/demo_component.h"
#include "demo/common/demo_frames.h"

ZX_FILE_VERSION("1, 1, 0, 0");

namespace {

using namespace zantrix::demo;

constexpr AcceptedMedia kAccepted[] = {
    {kMediaVideo, {kFormatYuy2, zx::kFormatUyvy, kFormatNv12, zx::kFormatI420, zx::kFormatBgra}, 5},
    {kMediaStream, {kFormatTransportStream}, 1},
};

class DemoPreview final : public DemoFilter {
 public:
  DemoPreview() : DemoFilter("DemoPreview") {}

  zx::HResult ZX_CALL Init(zx::HostServices* host, zx::SettingsStorage* settings, zx::Logger* log, int32_t inputCount,
                           zx::MediaDescriptor** inputs) override {
    DemoFilter::Init(host, settings, log, inputCount, inputs);
    for (int32_t i = 0; i < this->inputCount() && !frames_.attached(); ++i) frames_.Attach(input(i));
    Log(zx::kLogInfo, "%s", frames_.attached() ? "takes the card's frames" : "draws the forwarded frame numbers");
    AddOwnItem("Preview");
    if (host && inputCount > 0)
      host->ToolbarButton(AsComponent(), kBrighterButton, kImageComponent, "Brighter", 1, brighter_ ? 1 : 0);
    return zx::S_OK;
  }

  zx::HResult ZX_CALL OnCommand(int32_t subId, int32_t* state) override {
    return Guarded(zx::E_FAIL, [&] {
      if (subId != kBrighterButton || !state) return zx::E_FAIL;
      brighter_ = *state != 0;
      Log(zx::kLogInfo, "brightness %s", brighter_ ? "raised" : "as captured");
      RefreshViews();
      return zx::S_OK;
    });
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
    if (const uint64_t dropped = frames_.withoutData())
      Log(zx::kLogInfo, "%d frame(s) previewed, %llu frame(s) of %s without data dropped", static_cast<int>(received_),
          static_cast<unsigned long long>(dropped), frames_.name().c_str());
    else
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
    PatternView* v = view_.get();
    if (!v) return;
    v->SetState(lastFrame_, capturing(), true);
    if (received_ == 0) return;
    QImage frame = frames_.attached() ? frames_.Newest(2) : RenderTestPattern(lastFrame_, 0, kWidth, kHeight);
    if (frames_.withoutData() && !saidWithoutData_) {
      saidWithoutData_ = true;
      Log(zx::kLogWarning, "%s hands out frames without data: each is dropped, and counted", frames_.name().c_str());
    }
    if (frame.isNull()) return;
    if (brighter_) Brighten(frame);
    v->SetImage(frame);
  }

 private:
  static constexpr int32_t kBrighterButton = 0;
  static constexpr int kWidth = 320, kHeight = 240;  // the preview needs no more: half the card's

  // Every channel up by 64, clipped; then the overlay.
  static void Brighten(QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x) {
        const QRgb c = line[x];
        line[x] = qRgb(std::min(255, qRed(c) + 64), std::min(255, qGreen(c) + 64), std::min(255, qBlue(c) + 64));
      }
    }
    QPainter p(&image);
    p.setPen(Qt::yellow);
    p.drawText(image.rect().adjusted(8, 8, -8, -8), Qt::AlignTop | Qt::AlignRight,
               QStringLiteral("DemoPreview: brighter"));
  }

  bool brighter_ = false;             // GUI thread only
  bool saidWithoutData_ = false;      // GUI thread only
  std::atomic<int32_t> received_{0};  // read by Halt on the worker thread
  std::atomic<int32_t> lastFrame_{0};
  Placed<PatternView> view_;
  VideoFrames frames_;  // GUI thread
};

}  // namespace

ZX_EXPORT int32_t ZX_CALL GetZantrixExtDllInfo(zx::ExtensionModule* info) {
  return FillInfo(info, zx::kFilter, "DemoPreview", "Demo filter: previews video and transport streams");
}

ZX_EXPORT zx::HResult ZX_CALL CreateInstance(const zx::Guid* iid, void** out) {
  return CreateComponent<DemoPreview>(iid, out);
}

ZX_EXPORT int32_t ZX_CALL GetInputMediaInfos(int32_t mediaType, int32_t* count, int32_t* infos, int32_t reserved) {
  return AnswerMediaInfos(kAccepted, 2, mediaType, count, infos);
}
