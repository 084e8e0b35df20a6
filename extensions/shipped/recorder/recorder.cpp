// Recorder: a filter that records its page's video (and audio, when the card manager offers
// it) into a Matroska file. It takes the frames through the SDK's media convention, so it
// records the frames of any card manager that offers them, ours or another author's.
//
// "Record" on the page's tool bar starts and stops a recording. Capture off, Apply while
// capturing, the page's end and the program's end finish the file properly; a write error, a
// missing GStreamer element or a folder it may not write stop it with a line in the log.
// While capturing, the button shows pressed only once the file has taken its first bytes.
// The window never waits for that: a click answers "not pressed" at once, a thread of ours
// builds and starts the pipeline, and a host timer's tick on the window's thread presses the
// button once the file took its first bytes. A second click finishes the file on a thread of
// ours too; Capture off, Apply and the page's end wait for it.
// Settings (the page's settings file, text): "RecordFolder" (default: the videos folder of
// xdg-user-dir, else $HOME/Videos, with a Zantrix folder in it) and "RecordEncoder" (a
// GStreamer encoder with its properties, default "vp8enc deadline=1"; "x264enc
// tune=zerolatency" where gstreamer1.0-plugins-ugly is installed): the element's name, then
// property=value words, each checked against the element.
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/filter_base.h"
#include "shipped/recorder/recording.h"

ZX_FILE_VERSION("1, 0, 0, 0");

namespace {

using namespace zantrix::ext;
using zantrix::recorder::Recording;
using zantrix::recorder::RecordingOptions;

constexpr AcceptedMedia kAccepted[] = {
    {zx::kMediaVideo, {zx::kFormatYuy2, zx::kFormatUyvy, zx::kFormatNv12, zx::kFormatI420, zx::kFormatBgra}, 5},
    {zx::kMediaAudio, {zx::kFormatPcmS16le}, 1},
};

constexpr const char* kDefaultEncoder = "vp8enc deadline=1";
// How long a click on Record waits for the file's first bytes: the first frame, encoded. A card
// that gives none in that time is recorded all the same, and a failed write then ends it.
constexpr int kFirstBytesMs = 3000;

// mkdir -p; false with errno set when a part cannot be made.
bool MakeFolders(const std::string& path) {
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at < path.size() && path[at] != '/') continue;
    const std::string part = path.substr(0, at);
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '/')) s.pop_back();
  return s;
}

// xdg-user-dir answers $HOME when no videos folder is configured: then $HOME/Videos.
std::string DefaultFolder() {
  const char* home = std::getenv("HOME");
  const std::string homeDir = Trimmed(home ? home : "");
  std::string videos;
  if (FILE* p = popen("xdg-user-dir VIDEOS 2>/dev/null", "r")) {
    char line[4096];
    if (std::fgets(line, sizeof line, p)) videos = Trimmed(line);
    pclose(p);
  }
  if (videos.empty() || videos == homeDir) videos = homeDir + "/Videos";
  return videos + "/Zantrix";
}

// Card manager name and start time, without characters a file name should not carry.
std::string FileName(const char* source) {
  std::string name = source && *source ? source : "Recording";
  for (char& c : name)
    if (c == '/' || c == '\\' || c == ' ' || static_cast<unsigned char>(c) < 32) c = '_';
  char when[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(when, sizeof when, "%Y-%m-%d_%H-%M-%S", &local);
  return name + "_" + when;
}

// A stream record as the card manager lent it, copied, with a reference of its own on the
// frame source: the thread that starts a recording may run on after a Halt in which the card
// manager let go of its record.
class KeptStream {
 public:
  explicit KeptStream(const zx::MediaStream* from) {
    if (!from) return;
    const uint32_t size = from->size < sizeof record_ ? from->size : static_cast<uint32_t>(sizeof record_);
    std::memcpy(&record_, from, size >= 8 ? size : 8);
    record_.size = size;
    if (const char* name = zx::NameOf(from)) name_ = name;
    record_.name = name_.empty() ? nullptr : name_.c_str();
    if (ZxFrameSource* src = zx::CFramesOf(from)) src->vtbl->AddRef(src);
    kept_ = true;
  }
  ~KeptStream() {
    if (ZxFrameSource* src = kept_ ? zx::CFramesOf(get()) : nullptr) src->vtbl->Release(src);
  }
  KeptStream(const KeptStream&) = delete;
  KeptStream& operator=(const KeptStream&) = delete;
  const zx::MediaStream* get() const { return kept_ ? reinterpret_cast<const zx::MediaStream*>(&record_) : nullptr; }

 private:
  ZxMediaStream record_{};
  std::string name_;
  bool kept_ = false;
};

class Recorder final : public FilterBase {
 public:
  Recorder() : FilterBase("Recorder"), cancelStart_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  ~Recorder() override {
    Stop();  // the page's end and the program's: the file is finished
    if (cancelStart_ >= 0) close(cancelStart_);
  }

  zx::HResult ZX_CALL Init(zx::HostServices* host, zx::SettingsStorage* settings, zx::Logger* log, int32_t inputCount,
                           zx::MediaDescriptor** inputs) override {
    FilterBase::Init(host, settings, log, inputCount, inputs);
    for (int32_t i = 0; i < this->inputCount(); ++i) {
      const zx::MediaStream* s = zx::AsMediaStream(input(i));
      if (!zx::FramesOf(s)) continue;
      if (!video_ && zx::MediaKind(s->mediaType) == zx::kMediaVideo && zantrix::recorder::VideoCapsFormat(s->format))
        video_ = s;
      if (!audio_ && zx::MediaKind(s->mediaType) == zx::kMediaAudio && s->format == zx::kFormatPcmS16le) audio_ = s;
    }
    if (!video_) {
      Log(zx::kLogInfo, "no input offers video frames: nothing to record on this page");
      return zx::S_OK;
    }
    if (host) host->ToolbarButton(AsComponent(), kRecordButton, kImageComponent, "Record", 1, 0);
    ApplySettings();
    return zx::S_OK;
  }

  zx::HResult ZX_CALL ApplySettings() override {
    return Guarded(zx::E_FAIL, [&] {
      std::string folder = TextSetting("RecordFolder", kTextCapacity);
      std::string encoder = TextSetting("RecordEncoder", kTextCapacity);
      if (encoder.empty()) encoder = kDefaultEncoder;
      std::lock_guard<std::mutex> hold(lock_);
      folder_ = std::move(folder);
      encoder_ = std::move(encoder);
      return zx::S_OK;
    });
  }

  // The window's thread: nothing here waits for GStreamer or the disk.
  zx::HResult ZX_CALL OnCommand(int32_t subId, int32_t* state) override {
    return Guarded(zx::E_FAIL, [&] {
      if (subId != kRecordButton || !state) return zx::E_FAIL;
      bool startTimer = false;
      {
        std::lock_guard<std::mutex> hold(lock_);
        if (*state) {
          // Pressed once the file took its first bytes: the timer's tick presses it.
          *state = recording_ ? 1 : 0;
          if (!recording_ && !starting_) {
            StartLocked();
            startTimer = true;
          }
        } else {
          // A start still on its way waits no longer for the first bytes, and its recording is
          // finished as soon as it is made.
          releasedWhileStarting_ = starting_;
          const uint64_t one = 1;
          if (starting_ && write(cancelStart_, &one, sizeof one) < 0) {
          }  // a full counter still wakes
          if (recording_) finishers_.emplace_back(&Recorder::FinishOne, std::move(recording_));
        }
      }
      if (startTimer && !timerOn_ && host())
        timerOn_ = host()->StartTimer(AsComponent(), kStartTimer, kTickMs) == zx::S_OK;
      return zx::S_OK;
    });
  }

  // The window's thread: a start that succeeded presses the button; one that failed has said
  // why in the log.
  zx::HResult ZX_CALL OnTimer(int32_t value) override {
    return Guarded(zx::S_OK, [&] {
      if (value != kStartTimer) return zx::S_OK;
      bool press = false, pending = false;
      {
        std::lock_guard<std::mutex> hold(lock_);
        if (startDone_) Adopt(&press);
        pending = starting_;
      }
      if (press && host()) host()->ToolbarButton(AsComponent(), kPressedOnly | kRecordButton, 0, nullptr, 0, 1);
      if (!pending && timerOn_ && host()) {
        host()->StopTimer(AsComponent(), kStartTimer);
        timerOn_ = false;
      }
      return zx::S_OK;
    });
  }

  // Capture off, and the first half of Apply while capturing: the file is finished here, on
  // the page's worker thread, and the button comes out (the host carries that to its thread).
  zx::HResult ZX_CALL Halt() override {
    FilterBase::Halt();
    return Guarded(zx::S_OK, [&] {
      if (Stop() && host()) host()->ToolbarButton(AsComponent(), kPressedOnly | kRecordButton, 0, nullptr, 0, 0);
      return zx::S_OK;
    });
  }

  // A recording that ended by itself (a full disk, say) lets go of its button here, on the
  // window's thread: the feeding thread never calls the host.
  // A start that succeeded is taken here too, for a host that had no timer left for us.
  zx::HResult ZX_CALL OnMediaValues(int32_t, const int32_t*, int32_t) override {
    return Guarded(zx::S_OK, [&] {
      bool press = false;
      {
        std::unique_lock<std::mutex> hold(lock_, std::try_to_lock);
        if (hold && startDone_) Adopt(&press);
      }
      if (press && host()) host()->ToolbarButton(AsComponent(), kPressedOnly | kRecordButton, 0, nullptr, 0, 1);
      if (EndedByItself() && host())
        host()->ToolbarButton(AsComponent(), kPressedOnly | kRecordButton, 0, nullptr, 0, 0);
      return zx::S_OK;
    });
  }

 private:
  static constexpr int32_t kRecordButton = 0;
  static constexpr int32_t kPressedOnly = 0x10000;  // ToolbarButton: set the pressed state only
  static constexpr int32_t kStartTimer = 1;
  static constexpr int32_t kTickMs = 10;

  // Far larger than any path or element line.
  static constexpr size_t kTextCapacity = 1 << 20;

  // Under lock_: the starting thread, with what it needs copied.
  void StartLocked() {
    if (startDone_ && started_)  // a start nobody took: no tick came for it
      finishers_.emplace_back(&Recorder::FinishOne, std::move(started_));
    starting_ = true;
    startDone_ = false;
    releasedWhileStarting_ = false;
    uint64_t rang = 0;
    if (cancelStart_ >= 0 && read(cancelStart_, &rang, sizeof rang) < 0) {
    }                                          // nothing rang since the last start
    if (starter_.joinable()) starter_.join();  // done already: it has nothing left but to return
    starter_ = std::thread(&Recorder::StartRecording, this, folder_, encoder_, capturing(),
                           std::make_shared<KeptStream>(video_), std::make_shared<KeptStream>(audio_));
  }

  // The starting thread: the folder, the file's name and the pipeline, up to the file's first
  // bytes. It never calls the host; its result waits under lock_ for the timer or a Halt.
  void StartRecording(std::string folderSetting, std::string encoder, bool capturing, std::shared_ptr<KeptStream> video,
                      std::shared_ptr<KeptStream> audio) {
    std::unique_ptr<Recording> made;
    std::string path, error;
    const std::string folder = Trimmed(folderSetting.empty() ? DefaultFolder() : folderSetting);
    if (!MakeFolders(folder)) {
      error = "cannot record into " + folder + ": " + std::strerror(errno);
    } else {
      RecordingOptions options;
      options.encoder = encoder;
      // The button shows pressed once the file has taken its first bytes: a disk that takes
      // none refuses the recording at once. Frames come only while capturing.
      options.firstBytesMs = capturing ? kFirstBytesMs : 0;
      options.cancelFd = cancelStart_;
      const std::string base = folder + "/" + FileName(zx::NameOf(video->get()));
      for (int n = 1; n < 100 && !made; ++n) {
        options.path = base + (n > 1 ? "-" + std::to_string(n) : "") + ".mkv";
        struct stat st {};
        if (stat(options.path.c_str(), &st) == 0) continue;  // a recording of this second already
        made = Recording::Start(
            options, video->get(), audio->get(),
            [this](int32_t level, const std::string& line) { Report(level, line); }, &error);
        if (!made) break;
        path = options.path;
      }
      error = "cannot record: " + error;
    }
    if (made)
      Report(zx::kLogInfo, "recording to " + path + (audio->get() ? " (video and audio)" : " (video)"));
    else
      Report(zx::kLogError, error);
    std::lock_guard<std::mutex> hold(lock_);
    started_ = std::move(made);
    startDone_ = true;
    starting_ = false;
  }

  // Under lock_, once the start is done: its recording becomes the page's, or is finished at
  // once when Record was released meanwhile. *press: the button is to show pressed.
  void Adopt(bool* press) {
    startDone_ = false;
    if (starter_.joinable()) starter_.join();  // it has nothing left but to return
    if (!started_) return;
    if (releasedWhileStarting_ || recording_)
      finishers_.emplace_back(&Recorder::FinishOne, std::move(started_));
    else
      recording_ = std::move(started_), *press = true;
  }

  static void FinishOne(std::unique_ptr<Recording> r) { r->Finish(); }

  // The window's thread: whether the recording ended by itself and was let go.
  bool EndedByItself() {
    // A Halt finishing the file holds the lock only briefly: it finishes outside it.
    std::unique_lock<std::mutex> hold(lock_, std::try_to_lock);
    if (!hold || !recording_ || !recording_->ended()) return false;
    finishers_.emplace_back(&Recorder::FinishOne, std::move(recording_));
    return true;
  }

  // Finishes the recording, if one runs or is on its way, and waits for every file being
  // finished; true if one ran. Halt runs on the page's worker while the window may still
  // click Record: the lock keeps them apart, the waits happen outside it, and no host call
  // is made under it (the host carries a worker's calls to the window's thread and waits).
  bool Stop() {
    std::thread starter;
    std::vector<std::thread> finishers;
    std::unique_ptr<Recording> running;
    {
      std::lock_guard<std::mutex> hold(lock_);
      starter = std::move(starter_);
    }
    const uint64_t one = 1;
    if (starter.joinable() && write(cancelStart_, &one, sizeof one) < 0) {
    }  // a full counter still wakes: the start waits no longer for the first bytes
    if (starter.joinable()) starter.join();  // the start never waits for the window
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (startDone_) {
        startDone_ = false;
        if (started_) finishers_.emplace_back(&Recorder::FinishOne, std::move(started_));
      }
      running = std::move(recording_);
      finishers.swap(finishers_);
    }
    const bool ran = running != nullptr;
    if (running) running->Finish();
    for (std::thread& t : finishers) t.join();
    return ran;
  }

  void Report(int32_t level, const std::string& line) { Say(level, "%s", line.c_str()); }

  const zx::MediaStream* video_ = nullptr;  // the card manager's; Not owned.
  const zx::MediaStream* audio_ = nullptr;
  bool timerOn_ = false;   // the window's thread
  const int cancelStart_;  // an eventfd: rung to end a start's wait for the first bytes
  std::mutex lock_;
  // Under lock_:
  std::string folder_, encoder_;
  std::unique_ptr<Recording> recording_;  // the one the button shows
  std::thread starter_;
  bool starting_ = false, startDone_ = false, releasedWhileStarting_ = false;
  std::unique_ptr<Recording> started_;  // the starting thread's result, until adopted
  std::vector<std::thread> finishers_;  // files being finished
};

}  // namespace

ZX_EXPORT int32_t ZX_CALL GetZantrixExtDllInfo(zx::ExtensionModule* info) {
  return FillInfo(info, zx::kFilter, "Recorder", "Records a page's video and audio into Matroska files");
}

ZX_EXPORT zx::HResult ZX_CALL CreateInstance(const zx::Guid* iid, void** out) {
  return CreateComponent<Recorder>(iid, out);
}

ZX_EXPORT int32_t ZX_CALL GetInputMediaInfos(int32_t mediaType, int32_t* count, int32_t* infos, int32_t reserved) {
  return AnswerMediaInfos(kAccepted, 2, mediaType, count, infos);
}
