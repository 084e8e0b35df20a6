// What our demo extensions share: reference counting, QueryInterface, the information
// record, CreateInstance, log lines through the logger lent to Init, and the card manager
// and filter bases that draw their views and drive a capture with a host timer.
//
// A demo module defines one class derived from DemoComponent<its interface> and exports
//   GetZantrixExtDllInfo -> FillInfo(...)
//   CreateInstance       -> CreateComponent<TheClass>(iid, out)
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "demo/common/demo_views.h"
#include "zantrix/zantrix.h"

namespace zantrix::demo {

// The media our card managers produce and our filters take: the SDK's names, so that
// modules of other authors agree with ours.
inline constexpr int32_t kMediaVideo = zx::kMediaVideo;
inline constexpr int32_t kMediaAudio = zx::kMediaAudio;
inline constexpr int32_t kMediaStream = zx::kMediaTransportStream;
inline constexpr int32_t kFormatYuy2 = zx::kFormatYuy2;
inline constexpr int32_t kFormatNv12 = zx::kFormatNv12;
inline constexpr int32_t kFormatPcm16 = zx::kFormatPcmS16le;
inline constexpr int32_t kFormatTransportStream = zx::kFormatMpegTs;

inline constexpr int32_t kImageComponent = 20;  // the chip of the program's image strip

// What our card managers tell the plug-ins through ForwardToPlugIns (first value).
// kHostEventFrame: b frame number, c audio level, d frames dropped so far, e the measured
// rate in hundredths of a frame a second (0 where the card manager does not measure).
inline constexpr int32_t kHostEventFrame = 1;
inline constexpr int32_t kHostEventShowViewWindow = 2;  // the user asked for the view window

// Runs body and turns anything it throws into fail: nothing thrown leaves a slot.
template <typename R, typename F>
R Guarded(R fail, F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return fail;
  }
}

template <typename Iface>
struct InterfaceId;
template <>
struct InterfaceId<zx::CardManager> {
  static constexpr const zx::Guid& value = zx::IID_CardManager;
};
template <>
struct InterfaceId<zx::Filter> {
  static constexpr const zx::Guid& value = zx::IID_Filter;
};
template <>
struct InterfaceId<zx::PlugIn> {
  static constexpr const zx::Guid& value = zx::IID_PlugIn;
};

inline void CopyField(char* field, size_t size, const char* text) {
  std::strncpy(field, text, size - 1);
  field[size - 1] = '\0';
}

inline int32_t FillInfo(zx::ExtensionModule* info, int32_t kind, const char* name, const char* description) {
  if (!info) return 0;
  info->kind = kind;
  CopyField(info->name, sizeof info->name, name);
  CopyField(info->description, sizeof info->description, description);
  return 1;
}

// Reference counting and QueryInterface for the module's interface, Component and Unknown;
// every Component slot does nothing by default (QuietComponent). Settings and logger lent to Init are kept
// with a reference of our own and released with the object. The host pointer is kept
// without one: the page outlives its components, and a reference would not keep it longer.
template <typename Iface>
class DemoComponent : public zx::QuietComponent<Iface> {
 public:
  explicit DemoComponent(const char* name) : name_(name) {}
  DemoComponent(const DemoComponent&) = delete;
  DemoComponent& operator=(const DemoComponent&) = delete;
  virtual ~DemoComponent() {
    if (fileLog_) fileLog_->Release();
    if (log_) log_->Release();
    if (settings_) settings_->Release();
  }

  zx::HResult ZX_CALL QueryInterface(const zx::Guid* iid, void** out) override {
    if (!out) return zx::E_FAIL;
    if (iid && (*iid == zx::IID_Unknown || *iid == zx::IID_Component || *iid == InterfaceId<Iface>::value)) {
      *out = static_cast<Iface*>(this);
      AddRef();
      return zx::S_OK;
    }
    *out = nullptr;
    return zx::E_NOINTERFACE;
  }
  uint32_t ZX_CALL AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  uint32_t ZX_CALL Release() override {
    uint32_t now = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (now == 0) delete this;
    return now;
  }

 protected:
  zx::Component* AsComponent() { return static_cast<zx::Component*>(static_cast<Iface*>(this)); }
  const char* name() const { return name_; }
  zx::HostServices* host() const { return host_; }
  zx::SettingsStorage* settings() const { return settings_; }
  zx::Logger* logger() const { return log_; }

  void Keep(zx::HostServices* host, zx::SettingsStorage* settings, zx::Logger* log) {
    host_ = host;
    if (settings && !settings_) (settings_ = settings)->AddRef();
    if (log && !log_) {
      (log_ = log)->AddRef();
      void* fileLog = nullptr;
      if (log->QueryInterface(&zx::IID_FileLog, &fileLog) == zx::S_OK) fileLog_ = static_cast<zx::FileLog*>(fileLog);
    }
  }

  // One line of the run's log file, keyed by our own Component pointer as the logger wants.
  void Log(int32_t level, const char* format, ...) __attribute__((format(printf, 3, 4))) {
    if (!fileLog_) return;
    char text[512];  // the logger keeps 511 characters of a message
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    fileLog_->Log(AsComponent(), level, "%s: %s", name_, text);
  }

  // A line for the run's log file and for the page's pane of the log window, which is what
  // an operator watches. The logger takes calls from any thread.
  void Say(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char text[512];  // the logger keeps 511 characters of a message
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (fileLog_) fileLog_->Log(AsComponent(), zx::kLogInfo, "%s: %s", name_, text);
    if (log_) log_->Print("%s: %s", name_, text);
  }

  // An integer setting, or fallback when the store has none of that type by that name. The
  // type is asked first: a text or byte setting would be copied unbounded into our int.
  int32_t IntegerSetting(const char* key, int32_t fallback) const {
    int32_t type = 0, length = 0, value = fallback;
    if (!settings_ || settings_->GetValue(key, &type, &length, nullptr) != zx::S_OK || type != zx::kSettingInteger ||
        settings_->GetValue(key, nullptr, nullptr, &value) != zx::S_OK)
      return fallback;
    return value;
  }

 private:
  const char* name_;
  std::atomic<uint32_t> refs_{1};
  zx::HostServices* host_ = nullptr;  // Not owned.
  zx::SettingsStorage* settings_ = nullptr;
  zx::Logger* log_ = nullptr;
  zx::FileLog* fileLog_ = nullptr;
};

// CreateInstance for a module whose object is T: hands out the asked interface, or
// E_NOINTERFACE with *out null. Nothing thrown leaves it.
template <typename T>
zx::HResult CreateComponent(const zx::Guid* iid, void** out) {
  if (!out) return zx::E_FAIL;
  *out = nullptr;
  if (!iid) return zx::E_FAIL;
  try {
    T* object = new T;
    zx::HResult hr = object->QueryInterface(iid, out);
    object->Release();  // the creation reference; the caller holds the one from QueryInterface
    return hr;
  } catch (...) {
    return zx::E_FAIL;
  }
}

// One media output of a demo card manager.
struct MediaOutput {
  int32_t mediaType;
  int32_t format;
  const char* label;  // its tree item and the caption of its view
};

// A card manager with up to four fixed media outputs, each shown as a tree item of its own
// with a view in the page area. Capture runs on a host timer: every tick is one frame, whose
// number (and, for audio outputs, a level) goes on to the filters and the plug-ins.
class DemoCardManager : public DemoComponent<zx::CardManager> {
 public:
  static constexpr int kMaxOutputs = 4;
  static constexpr int32_t kFrameTimer = 1;             // the value our ticks carry
  static constexpr int32_t kDefaultFrameInterval = 40;  // ms, 25 frames a second

  DemoCardManager(const char* name, const MediaOutput* outputs, int count)
      : DemoComponent(name), count_(count < kMaxOutputs ? count : kMaxOutputs) {
    for (int i = 0; i < count_; ++i) {
      outputs_[i] = outputs[i];
      media_[i] = zx::MediaStream{};
      media_[i].mediaType = outputs[i].mediaType | zx::kMediaDescribed;  // we hand MediaStreams
      media_[i].format = outputs[i].format;
      media_[i].size = sizeof(zx::MediaStream);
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

// The media types a filter takes, each with the formats it accepts.
struct AcceptedMedia {
  int32_t mediaType;
  int32_t formats[4];
  int32_t formatCount;
};

// GetInputMediaInfos over a table: the formats for the asked type's kind, at most the host's 32.
inline int32_t AnswerMediaInfos(const AcceptedMedia* table, int rows, int32_t mediaType, int32_t* count,
                                int32_t* infos) {
  if (!count) return 0;
  *count = 0;
  for (int r = 0; r < rows; ++r) {
    if (zx::MediaKind(table[r].mediaType) != zx::MediaKind(mediaType)) continue;  // with or without a stream record
    int32_t n = table[r].formatCount < zx::kMaxInputMediaInfos ? table[r].formatCount : zx::kMaxInputMediaInfos;
    for (int32_t k = 0; infos && k < n; ++k) infos[k] = table[r].formats[k];
    *count = infos ? n : 0;
    return *count > 0;
  }
  return 0;
}

// A filter that remembers the inputs it was connected to and logs the events that reach
// them. Values arrive every frame, so they are counted, not logged.
class DemoFilter : public DemoComponent<zx::Filter> {
 public:
  explicit DemoFilter(const char* name) : DemoComponent(name) {}

  zx::HResult ZX_CALL Init(zx::HostServices* host, zx::SettingsStorage* settings, zx::Logger* log, int32_t inputCount,
                           zx::MediaDescriptor** inputs) override {
    Keep(host, settings, log);
    inputCount_ = 0;
    for (int32_t i = 0; inputs && i < inputCount && i < zx::kMaxMediaOutputs; ++i)
      if (inputs[i]) inputs_[inputCount_++] = inputs[i];
    Log(zx::kLogInfo, "connected to %d input(s)", inputCount_);
    for (int32_t i = 0; i < inputCount_; ++i)
      Log(zx::kLogInfo, "input %d: media %d, format 0x%08X", i, inputs_[i]->mediaType,
          static_cast<unsigned>(inputs_[i]->format));
    return zx::S_OK;
  }

  zx::HResult ZX_CALL OnMediaValues(int32_t, const int32_t*, int32_t) override { return zx::S_OK; }
  zx::HResult ZX_CALL OnMediaEvent(int32_t inputIndex, int32_t a, int32_t b, int32_t c) override {
    Log(zx::kLogInfo, "event on input %d: %d %d %d", inputIndex, a, b, c);
    return zx::S_OK;
  }
  zx::HResult ZX_CALL OnMediaEvent2(int32_t inputIndex, int32_t a, int32_t b, int32_t c) override {
    Log(zx::kLogInfo, "event 2 on input %d: %d %d %d", inputIndex, a, b, c);
    return zx::S_OK;
  }

  zx::HResult ZX_CALL Run() override {
    capturing_ = true;
    return Guarded(zx::E_FAIL, [&] {
      RefreshViews();
      return zx::S_OK;
    });
  }
  // Worker thread: the flag only; Unprepare redraws.
  zx::HResult ZX_CALL Halt() override {
    capturing_ = false;
    return zx::S_OK;
  }
  zx::HResult ZX_CALL Unprepare() override {
    return Guarded(zx::E_FAIL, [&] {
      RefreshViews();
      return zx::S_OK;
    });
  }

 protected:
  int32_t inputCount() const { return inputCount_; }
  const zx::MediaDescriptor* input(int32_t i) const { return inputs_[i]; }  // Not owned.
  bool capturing() const { return capturing_; }
  // Our own tree item, with us as its view owner; only a filter with inputs has one.
  void AddOwnItem(const char* text) {
    if (host() && inputCount_ > 0) host()->AddTreeItem(AsComponent(), kImageComponent, text, 0, 0, 0);
  }
  // GUI thread only.
  virtual void RefreshViews() {}

 private:
  int32_t inputCount_ = 0;
  zx::MediaDescriptor* inputs_[zx::kMaxMediaOutputs] = {};  // the card manager's; Not owned.
  std::atomic<bool> capturing_{false};
};

}  // namespace zantrix::demo
