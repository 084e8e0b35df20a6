// What our demo extensions share beyond the component base (common/component_base.h): the
// card manager and filter bases that draw their views and drive a capture with a host timer,
// and what our card managers tell the plug-ins.
//
// A demo module defines one class derived from DemoCardManager, DemoFilter or
// ComponentBase<its interface> and exports
//   GetZantrixExtDllInfo -> FillInfo(...)
//   CreateInstance       -> CreateComponent<TheClass>(iid, out)
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>

#include "common/component_base.h"
#include "common/filter_base.h"
#include "demo/common/demo_views.h"
#include "zantrix/zantrix.h"

namespace zantrix::demo {

using ext::AcceptedMedia;
using ext::AnswerMediaInfos;
using ext::ComponentBase;
using ext::CopyField;
using ext::CreateComponent;
using ext::FillInfo;
using ext::Guarded;
using ext::kImageComponent;

// The media our card managers produce and our filters take: the SDK's names, so that
// modules of other authors agree with ours.
inline constexpr int32_t kMediaVideo = zx::kMediaVideo;
inline constexpr int32_t kMediaAudio = zx::kMediaAudio;
inline constexpr int32_t kMediaStream = zx::kMediaTransportStream;
inline constexpr int32_t kFormatYuy2 = zx::kFormatYuy2;
inline constexpr int32_t kFormatNv12 = zx::kFormatNv12;
inline constexpr int32_t kFormatPcm16 = zx::kFormatPcmS16le;
inline constexpr int32_t kFormatTransportStream = zx::kFormatMpegTs;

// What our card managers tell the plug-ins through ForwardToPlugIns (first value).
// kHostEventFrame: b frame number, c audio level, d frames dropped so far, e the measured
// rate in hundredths of a frame a second (0 where the card manager does not measure).
inline constexpr int32_t kHostEventFrame = 1;
inline constexpr int32_t kHostEventShowViewWindow = 2;  // the user asked for the view window

// One media output of a demo card manager.
struct MediaOutput {
  int32_t mediaType;
  int32_t format;
  const char* label;  // its tree item and the caption of its view
};

// A card manager with up to four fixed media outputs, each shown as a tree item of its own
// with a view in the page area. Capture runs on a host timer: every tick is one frame, whose
// number (and, for audio outputs, a level) goes on to the filters and the plug-ins.
class DemoCardManager : public ComponentBase<zx::CardManager> {
 public:
  static constexpr int kMaxOutputs = 4;
  static constexpr int32_t kFrameTimer = 1;             // the value our ticks carry
  static constexpr int32_t kDefaultFrameInterval = 40;  // ms, 25 frames a second

  DemoCardManager(const char* name, const MediaOutput* outputs, int count)
      : ComponentBase(name), count_(count < kMaxOutputs ? count : kMaxOutputs) {
    for (int i = 0; i < count_; ++i) {
      outputs_[i] = outputs[i];
      media_[i] = zx::MediaStream{};
      media_[i].mediaType = outputs[i].mediaType | zx::kMediaDescribed;  // we hand MediaStreams
      media_[i].format = outputs[i].format;
      media_[i].size = sizeof(zx::MediaStream);
      media_[i].fieldOrder = zx::kFieldProgressive;
      media_[i].formatGeneration = 1;  // the demo's formats never change
    }
  }

  zx::HResult ZX_CALL Init(zx::HostServices* host, const char* roles[4], const zx::ModelSummary* models,
                           int32_t modelCount, zx::SettingsStorage* settings, zx::Logger* log) override {
    Keep(host, settings, log);
    Log(zx::kLogInfo, "initialised for %d identified model(s), first DefModelID %d", static_cast<int>(modelCount),
        models && modelCount > 0 ? static_cast<int>(models[0].DefModelID) : 0);
    for (int i = 0; roles && i < 4; ++i)
      if (roles[i]) Log(zx::kLogInfo, "role %d served by %s", 1 << i, roles[i]);
    if (host)
      for (int i = 0; i < count_; ++i) host->AddTreeItem(AsComponent(), kImageComponent, outputs_[i].label, i, 0, 0);
    return zx::S_OK;
  }

  zx::HResult ZX_CALL GetMedia(int32_t* count, zx::MediaDescriptor** list) override {
    if (!count) return zx::E_FAIL;
    if (list)
      for (int i = 0; i < count_ && i < zx::kMaxMediaOutputs; ++i)
        list[i] = reinterpret_cast<zx::MediaDescriptor*>(&media_[i]);
    *count = count_;
    return zx::S_OK;
  }

  // "FrameInterval" (ms, integer) sets the frame rate; Apply takes a new value.
  zx::HResult ZX_CALL ApplySettings() override {
    interval_ = std::clamp(IntegerSetting("FrameInterval", kDefaultFrameInterval), int32_t{10}, int32_t{1000});
    Log(zx::kLogInfo, "a frame every %d ms", static_cast<int>(interval_));
    return zx::S_OK;
  }

  zx::HResult ZX_CALL Prepare() override {
    frame_ = 0;
    level_ = 0;
    peak_ = 0;
    return Step("prepared");
  }

  zx::HResult ZX_CALL Run() override {
    return Guarded(zx::E_FAIL, [&] {
      running_ = true;
      if (!timerOn_ && host()) {
        if (host()->StartTimer(AsComponent(), kFrameTimer, interval_) == zx::S_OK)
          timerOn_ = true;
        else
          Log(zx::kLogError, "no timer free: the views stay still");
      }
      Say("capture started, a frame every %d ms", static_cast<int>(interval_));
      RefreshViews();
      return zx::S_OK;
    });
  }

  // On the page's worker thread, so no widget is touched here. The host carries StopTimer to
  // its GUI thread; once it has returned no tick runs any more, and none starts after it.
  zx::HResult ZX_CALL Halt() override {
    running_ = false;
    if (timerOn_.exchange(false) && host()) host()->StopTimer(AsComponent(), kFrameTimer);
    Say("capture stopped after %d frame(s)", static_cast<int>(frame_));
    return zx::S_OK;
  }

  zx::HResult ZX_CALL Unprepare() override {
    return Guarded(zx::E_FAIL, [&] {
      // A host that never halted us still gets its timer back.
      if (timerOn_.exchange(false) && host()) host()->StopTimer(AsComponent(), kFrameTimer);
      RefreshViews();
      return Step("unprepared");
    });
  }

  // One frame: its number to the video and stream outputs, a level to the audio outputs.
  zx::HResult ZX_CALL OnTimer(int32_t value) override {
    return Guarded(zx::S_OK, [&] {
      // Without a timer of ours running, no tick can be ours.
      if (value != kFrameTimer || !running_ || !timerOn_) return zx::S_OK;
      Deliver(++frame_, 0, 0);
      return zx::S_OK;
    });
  }

  // The view of output key1: a level meter for audio, the test pattern for the others.
  int32_t ZX_CALL ShowView(zx::ZxWindow mainWindow, zx::Rect area, int32_t key1, int32_t, int32_t) override {
    return Guarded(int32_t{1}, [&] {
      if (key1 < 0 || key1 >= count_) return int32_t{1};
      const QString caption = QString::fromUtf8(outputs_[key1].label);
      if (outputs_[key1].mediaType == kMediaAudio) {
        pattern_.SetVisible(false);
        if (MeterView* v =
                meter_.Place(mainWindow, area, [&](QWidget* parent) { return new MeterView(parent, caption); })) {
          v->setObjectName(QString::fromUtf8(name()) + QStringLiteral(".audio"));
          v->SetCaption(caption);
        }
      } else {
        meter_.SetVisible(false);
        if (PatternView* v =
                pattern_.Place(mainWindow, area, [&](QWidget* parent) { return new PatternView(parent, caption); })) {
          v->setObjectName(QString::fromUtf8(name()) + QStringLiteral(".video"));
          v->SetCaption(caption);
        }
      }
      Log(zx::kLogInfo, "showing %s", outputs_[key1].label);
      RefreshViews();
      return int32_t{1};
    });
  }

  int32_t ZX_CALL HideView() override {
    return Guarded(int32_t{1}, [&] {
      pattern_.SetVisible(false);
      meter_.SetVisible(false);
      return int32_t{1};
    });
  }

 protected:
  zx::HResult Step(const char* what) {
    Log(zx::kLogInfo, "%s", what);
    return zx::S_OK;
  }
  // Whether the pattern view draws the picture or only counts.
  virtual bool Previewing() const { return true; }
  int32_t frame() const { return frame_; }
  int32_t level() const { return level_; }
  int32_t interval() const { return interval_; }
  bool running() const { return running_; }
  void SetRunning(bool running) { running_ = running; }
  void SetFrame(int32_t frame) { frame_ = frame; }
  // The descriptor of output i, for the parameters and frame source a card manager offers.
  zx::MediaStream& stream(int i) { return media_[i]; }
  // The video view, GUI thread only (null elsewhere or before the host showed it).
  PatternView* videoView() const { return pattern_.get(); }

  // Frame number frame to the video and stream outputs, a level to the audio outputs, and
  // the frame with its statistics (dropped frames, rate in hundredths of a frame a second)
  // to the plug-ins. GUI thread: the host forwards on the thread it is called on.
  void Deliver(int32_t frame, int32_t dropped, int32_t centiRate) {
    const int32_t level = LevelAt(frame);
    level_ = level;
    if (level > peak_) peak_ = level;
    int32_t perMedia[zx::kMaxMediaOutputs] = {};
    for (int i = 0; i < count_; ++i) perMedia[i] = outputs_[i].mediaType == kMediaAudio ? level : frame;
    if (host()) {
      host()->ForwardToFilters(0, perMedia, frame);
      host()->ForwardToPlugIns(kHostEventFrame, frame, level, dropped, centiRate);
    }
    RefreshViews();
  }

  // Brings the views up to date; GUI thread only (get() gives null elsewhere).
  void RefreshViews() {
    if (PatternView* v = pattern_.get()) v->SetState(frame_, running_, Previewing());
    if (MeterView* v = meter_.get()) v->SetLevel(level_, peak_, running_);
  }

  // A level that swells and flickers like speech: 0 to 100.
  static int32_t LevelAt(int32_t frame) {
    const double x = frame;
    const double level = 55 + 30 * std::sin(x * 0.21) + 10 * std::sin(x * 1.7);
    return std::clamp(static_cast<int32_t>(level), int32_t{0}, int32_t{100});
  }

 private:
  int count_;
  MediaOutput outputs_[kMaxOutputs] = {};
  // Handed to the host and on to the filters: they stay valid as long as we live.
  zx::MediaStream media_[kMaxOutputs] = {};
  int32_t interval_ = kDefaultFrameInterval;
  // Written on the GUI thread, read by Halt on the worker thread.
  std::atomic<bool> running_{false};
  std::atomic<bool> timerOn_{false};
  std::atomic<int32_t> frame_{0};
  std::atomic<int32_t> level_{0};
  std::atomic<int32_t> peak_{0};
  Placed<PatternView> pattern_;
  Placed<MeterView> meter_;
};

// A filter of the demo: the filter base's inputs and capture flag, its views redrawn as
// capture starts and ends, and a tree item of its own.
class DemoFilter : public ext::FilterBase {
 public:
  explicit DemoFilter(const char* name) : FilterBase(name) {}

  zx::HResult ZX_CALL Run() override {
    FilterBase::Run();
    return Guarded(zx::E_FAIL, [&] {
      RefreshViews();
      return zx::S_OK;
    });
  }
  // Halt, on the worker thread, sets the flag only; Unprepare redraws.
  zx::HResult ZX_CALL Unprepare() override {
    return Guarded(zx::E_FAIL, [&] {
      RefreshViews();
      return zx::S_OK;
    });
  }

 protected:
  // Our own tree item, with us as its view owner; only a filter with inputs has one.
  void AddOwnItem(const char* text) {
    if (host() && inputCount() > 0) host()->AddTreeItem(AsComponent(), kImageComponent, text, 0, 0, 0);
  }
  // GUI thread only.
  virtual void RefreshViews() {}
};

}  // namespace zantrix::demo
