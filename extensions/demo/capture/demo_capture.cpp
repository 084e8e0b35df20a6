// DemoCapture: the end-to-end example to read first. A card manager for an analogue capture
// card with a video and an audio output; without a card it captures a 640 x 480 test pattern
// on a thread of its own, as a driver's capture callback would:
//   Run    (GUI thread)    starts the capture thread;
//   thread                 renders a frame at a steady rate, publishes it in YUY2 (and a block
//                          of audio samples) through the SDK's frame source, which any filter
//                          can take them from, and hands it to the GUI thread through a
//                          one-frame slot and an eventfd the GUI thread watches: a frame the
//                          GUI has not taken yet is replaced and counted as dropped, so a
//                          slow GUI never queues up;
//   GUI thread             shows the frame in the video view and forwards its number and
//                          statistics to the filters and plug-ins (the host wants that there);
//   Halt   (worker thread) stops and joins the thread; it touches no widget.
// Settings "FrameInterval" (ms) and "Pattern" (0 bars, 1 grey ramp) live in the page's
// settings file: Apply reads them, "Pattern" on the tool bar and Default write them.
// Its page tool bar gets "Preview" (the picture on or off), "Snap" (the current frame
// into the log pane), "View" (asks the plug-ins to show the view window "Zantrix View") and
// "Pattern"; short labels, so that they fit the window beside the host's four.
//
// Built as MgrKolbe.dll: a card manager of that file name gets a device page whether or not
// the model database identified a card, so the demo has a page on any machine.
#include <sys/eventfd.h>
#include <unistd.h>
#include <QSocketNotifier>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "common/code_module.h"
#include "demo/common/demo_component.h"
#include "demo/common/demo_frames.h"
#include "zantrix/frame_source.h"

ZX_FILE_VERSION("1, 2, 0, 3");

namespace {

using namespace zantrix::demo;

constexpr MediaOutput kOutputs[] = {
    {kMediaVideo, kFormatYuy2, "Video input"},
    {kMediaAudio, kFormatPcm16, "Audio input"},
};

constexpr int kWidth = 640, kHeight = 480;
constexpr int kStride = kWidth * 2;  // YUY2
constexpr int kSampleRate = 48000;   // mono S16LE, one block a frame
constexpr uint32_t kRingSlots = 16;

// What the capture thread and the GUI thread share. The GUI side holds it too, so a frame
// queued to the GUI thread finds it even after the card manager has gone (owner is null then).
struct FrameSlot {
  std::mutex lock;
  QImage pending;  // the frame the GUI thread has not taken yet
  int32_t pendingFrame = 0;
  int32_t produced = 0;
  int32_t dropped = 0;
  class DemoCapture* owner = nullptr;
};

// The GUI-thread end of the frames' queue: the capture thread rings an eventfd, which the GUI
// thread's event loop watches. The frame itself goes through FrameSlot under our own lock;
// nothing is allocated on one thread for Qt to free on the other.
class FrameReceiver {
 public:
  explicit FrameReceiver(std::shared_ptr<FrameSlot> slot);
  // The host releases us on the GUI thread. Elsewhere the notifier may only be deleted
  // later by its own thread, so the descriptor it watches stays open.
  ~FrameReceiver() {
    if (!notifier_) {
      if (fd_ >= 0) close(fd_);
    } else if (OnGuiThread()) {
      delete notifier_;
      close(fd_);
    } else {
      notifier_->deleteLater();
    }
  }
  bool ok() const { return notifier_ != nullptr; }
  void Ring() const {
    const uint64_t one = 1;
    if (write(fd_, &one, sizeof one) < 0) {
    }  // a full counter still wakes the GUI
  }

 private:
  int fd_ = -1;
  QSocketNotifier* notifier_ = nullptr;
};

class DemoCapture final : public DemoCardManager {
 public:
  DemoCapture()
      : DemoCardManager("DemoCapture", kOutputs, 2),
        slot_(std::make_shared<FrameSlot>()),
        video_(zx_frame_ring_create(kRingSlots, kStride * kHeight)),
        audio_(zx_frame_ring_create(kRingSlots, kSampleRate * 2)) {
    zx::MediaStream& v = stream(0);
    v.width = kWidth;
    v.height = kHeight;
    v.stride = kStride;
    v.rateNumerator = 1000;
    v.rateDenominator = kDefaultFrameInterval;
    v.frames = reinterpret_cast<zx::FrameSource*>(zx_frame_ring_source(video_));
    v.name = "DemoCapture";
    zx::MediaStream& a = stream(1);
    a.sampleRate = kSampleRate;
    a.channels = 1;
    a.frames = reinterpret_cast<zx::FrameSource*>(zx_frame_ring_source(audio_));
    a.name = "DemoCapture";
    SetFormats();
  }
  ~DemoCapture() override {
    StopThread();
    // Filters released after us may still hold a frame: each keeps its ring.
    zx_frame_ring_release(video_);
    zx_frame_ring_release(audio_);
    {
      std::lock_guard<std::mutex> hold(slot_->lock);
      slot_->owner = nullptr;
    }
    // A wake still pending goes with it: none is left to run code of a module the host may
    // unload next.
    delete receiver_;
  }

  zx::HResult ZX_CALL ApplySettings() override {
    DemoCardManager::ApplySettings();
    pattern_ = std::clamp(IntegerSetting("Pattern", 0), int32_t{0}, int32_t{1});
    stream(0).rateDenominator = interval();  // frames a second: 1000 / interval
    SetFormats();
    Log(zx::kLogInfo, "pattern %s", pattern_ ? "grey ramp" : "colour bars");
    return zx::S_OK;
  }

  // Default: 30 frames a second of colour bars, written to the page's settings file.
  zx::HResult ZX_CALL RestoreDefaults() override {
    Save("FrameInterval", 33);
    Save("Pattern", 0);
    Say("settings back to their defaults");
    return ApplySettings();
  }

  zx::HResult ZX_CALL Prepare() override {
    std::lock_guard<std::mutex> hold(slot_->lock);
    slot_->pending = QImage();
    slot_->produced = slot_->dropped = 0;
    slot_->owner = this;
    if (PatternView* v = videoView()) v->SetImage(QImage());  // no frame of the last capture
    return DemoCardManager::Prepare();
  }

  zx::HResult ZX_CALL Run() override {
    return Guarded(zx::E_FAIL, [&] {
      if (!receiver_) receiver_ = new FrameReceiver(slot_);  // lives on the GUI thread, which Run is on
      if (!receiver_->ok()) {
        Log(zx::kLogError, "no event descriptor for the frames: the view stays still");
        return zx::E_FAIL;
      }
      if (!thread_.joinable()) {
        SetRunning(true);
        stop_ = false;
        started_ = std::chrono::steady_clock::now();
        // Apply while capturing is Halt, ApplySettings, Run: the count goes on.
        int32_t first = 0;
        {
          std::lock_guard<std::mutex> hold(slot_->lock);
          first = slot_->produced;
        }
        firstFrame_ = first;
        thread_ = std::thread(&DemoCapture::Capture, this, interval(), int32_t{pattern_}, first);
      }
      Say("capture started, a frame every %d ms", static_cast<int>(interval()));
      return zx::S_OK;
    });
  }

  // Worker thread: stop the capture thread and wait for it; frames still queued to the GUI
  // thread find running() false and are dropped there.
  zx::HResult ZX_CALL Halt() override {
    SetRunning(false);
    StopThread();
    std::lock_guard<std::mutex> hold(slot_->lock);
    Say("capture stopped after %d frame(s)", static_cast<int>(slot_->produced));
    Log(zx::kLogInfo, "%d frame(s) produced, %d dropped", static_cast<int>(slot_->produced),
        static_cast<int>(slot_->dropped));
    return zx::S_OK;
  }

  zx::HResult ZX_CALL Unprepare() override {
    SetRunning(false);
    StopThread();  // a host that never halted us
    return DemoCardManager::Unprepare();
  }

  zx::HResult ZX_CALL Init(zx::HostServices* host, const char* roles[4], const zx::ModelSummary* models,
                           int32_t modelCount, zx::SettingsStorage* settings, zx::Logger* log) override {
    DemoCardManager::Init(host, roles, models, modelCount, settings, log);
    if (host) {
      host->ToolbarButton(AsComponent(), kPreviewButton, kImageComponent, "Preview", 1, preview_ ? 1 : 0);
      host->ToolbarButton(AsComponent(), kSnapshotButton, kImageComponent, "Snap", 0, 0);
      host->ToolbarButton(AsComponent(), kViewWindowButton, kImageComponent, "View", 0, 0);
      host->ToolbarButton(AsComponent(), kPatternButton, kImageComponent, "Pattern", 0, 0);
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
        case kPatternButton:
          *state = 0;
          Save("Pattern", pattern_ ? 0 : 1);
          ApplySettings();
          Say("pattern %s, from the next capture", pattern_ ? "grey ramp" : "colour bars");
          return zx::S_OK;
        default: return zx::E_FAIL;
      }
    });
  }

 protected:
  bool Previewing() const override { return preview_; }

 private:
  static constexpr int32_t kPreviewButton = 0;
  static constexpr int32_t kSnapshotButton = 1;
  static constexpr int32_t kViewWindowButton = 2;
  static constexpr int32_t kPatternButton = 3;

  // SetValue answers E_NOTIMPL after a good write too, so its answer says nothing; only a
  // page without a settings file loses the value.
  void Save(const char* key, int32_t value) {
    if (settings())
      settings()->SetValue(key, zx::kSettingInteger, 4, &value);
    else
      Log(zx::kLogWarning, "could not keep %s = %d in the settings", key, static_cast<int>(value));
  }

  // The rings' formats from the stream records: the frames' layout and GetFormat's answer.
  // The pictures never change format, so the generation stays 1 (the rate is no part of it).
  void SetFormats() {
    const zx::MediaStream& v = stream(0);
    ZxStreamFormat f{};
    f.size = sizeof f;
    f.format = v.format;
    f.width = v.width;
    f.height = v.height;
    f.fieldOrder = ZX_FIELD_PROGRESSIVE;
    f.rateNumerator = v.rateNumerator;
    f.rateDenominator = v.rateDenominator;
    f.frameBytes = kStride * kHeight;
    f.strides[0] = kStride;
    if (video_) stream(0).formatGeneration = zx_frame_ring_set_format(video_, &f);
    const zx::MediaStream& a = stream(1);
    f = ZxStreamFormat{};
    f.size = sizeof f;
    f.format = a.format;
    f.sampleRate = a.sampleRate;
    f.channels = a.channels;
    f.frameBytes = kSampleRate * 2;
    if (audio_) stream(1).formatGeneration = zx_frame_ring_set_format(audio_, &f);
  }

  void StopThread() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

  // The capture thread: one frame per interval on a steady clock, so a late frame does not
  // push back the ones after it.
  void Capture(int32_t intervalMs, int32_t pattern, int32_t first) {
    using Clock = std::chrono::steady_clock;
    auto next = Clock::now();
    for (int32_t n = first + 1; !stop_; ++n) {
      const int64_t captured = zx_monotonic_ns();
      QImage image = RenderTestPattern(n, pattern, kWidth, kHeight);
      if (video_) {
        ImageToYuy2(image, static_cast<unsigned char*>(zx_frame_ring_begin(video_)), kWidth, kHeight, kStride);
        zx_frame_ring_publish(video_, captured, kStride * kHeight, kStride);
        ReportRefusals(video_, "video");
      }
      if (audio_) {
        PublishAudio(n, intervalMs, captured);
        ReportRefusals(audio_, "audio");
      }
      bool post = false;
      {
        std::lock_guard<std::mutex> hold(slot_->lock);
        slot_->produced = n;
        if (!slot_->pending.isNull())
          ++slot_->dropped;  // the GUI has not taken the last one
        else
          post = true;
        slot_->pending = std::move(image);
        slot_->pendingFrame = n;
      }
      if (post) receiver_->Ring();
      next += std::chrono::milliseconds(intervalMs);
      while (!stop_ && Clock::now() < next)
        std::this_thread::sleep_for(std::min<Clock::duration>(next - Clock::now(), std::chrono::milliseconds(5)));
    }
  }

  // Capture thread, after a publish: a filter whose notify called the ring from inside the
  // callback was refused (it would have waited for the ring's lock on this very thread). One
  // line per subscription, naming the module the callback lives in.
  void ReportRefusals(ZxFrameRing* ring, const char* output) {
    ZxFrameNotify notify = nullptr;
    const char* call = nullptr;
    while (zx_frame_ring_refused(ring, &notify, &call))
      Log(zx::kLogError,
          "%s called %s from its frame notify on the %s capture thread, where no call into the frame source may be "
          "made: refused, and every later one, so that capture goes on",
          zantrix::ext::ModuleFileOf(reinterpret_cast<const void*>(notify)).c_str(), call, output);
  }

  // A tone whose loudness follows the level the filters hear for frame n: one interval of it.
  void PublishAudio(int32_t n, int32_t intervalMs, int64_t captured) {
    const int samples = std::min(kSampleRate * intervalMs / 1000, kSampleRate);
    auto* out = static_cast<int16_t*>(zx_frame_ring_begin(audio_));
    const double amplitude = 300.0 * LevelAt(n);
    for (int i = 0; i < samples; ++i, ++audioPhase_)
      out[i] = static_cast<int16_t>(amplitude * std::sin(audioPhase_ * (2 * 3.14159265358979 * 440 / kSampleRate)));
    zx_frame_ring_publish(audio_, captured, static_cast<uint32_t>(samples * 2), 0);
  }

  friend class FrameReceiver;

  // GUI thread: the latest frame into the view and on to the filters and plug-ins.
  static void TakeFrame(FrameSlot& slot) {
    QImage image;
    int32_t frame = 0, dropped = 0;
    DemoCapture* owner = nullptr;
    {
      std::lock_guard<std::mutex> hold(slot.lock);
      image = std::move(slot.pending);
      slot.pending = QImage();
      frame = slot.pendingFrame;
      dropped = slot.dropped;
      owner = slot.owner;
      if (!owner || !owner->running() || image.isNull()) return;
    }
    owner->Show(frame, dropped, image);
  }

  void Show(int32_t frame, int32_t dropped, const QImage& image) {
    SetFrame(frame);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    const int32_t centiRate = seconds > 0 ? static_cast<int32_t>((frame - firstFrame_) * 100 / seconds) : 0;
    if (PatternView* v = videoView(); v && preview_) v->SetImage(image);
    Deliver(frame, dropped, centiRate);
  }

  bool preview_ = true;  // GUI thread only
  int32_t pattern_ = 0;  // GUI thread; the capture thread gets a copy
  std::shared_ptr<FrameSlot> slot_;
  // The frames any filter can take; null only when memory was short (then none are offered).
  ZxFrameRing* video_;
  ZxFrameRing* audio_;
  int64_t audioPhase_ = 0;             // capture thread
  FrameReceiver* receiver_ = nullptr;  // ours
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::chrono::steady_clock::time_point started_;  // GUI thread, with firstFrame_
  int32_t firstFrame_ = 0;
};

FrameReceiver::FrameReceiver(std::shared_ptr<FrameSlot> slot) : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (fd_ < 0) return;
  notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read);
  QObject::connect(notifier_, &QSocketNotifier::activated, [fd = fd_, slot = std::move(slot)] {
    uint64_t rings = 0;
    if (read(fd, &rings, sizeof rings) < 0) {
    }  // nothing rang: a spurious wake
    DemoCapture::TakeFrame(*slot);
  });
}

}  // namespace

ZX_EXPORT int32_t ZX_CALL GetZantrixExtDllInfo(zx::ExtensionModule* info) {
  return FillInfo(info, zx::kCardManager, "DemoCapture", "Demo card manager: analogue video and audio capture");
}

ZX_EXPORT zx::HResult ZX_CALL CreateInstance(const zx::Guid* iid, void** out) {
  return CreateComponent<DemoCapture>(iid, out);
}
