// Recorder: a filter that records its page's video (and audio, when the card manager offers
// it) into a Matroska file. It takes the frames through the SDK's media convention, so it
// records the frames of any card manager that offers them, ours or another author's.
//
// "Record" on the page's tool bar starts and stops a recording. Capture off, Apply while
// capturing, the page's end and the program's end finish the file properly; a write error, a
// missing GStreamer element or a folder it may not write stop it with a line in the log.
// While capturing, the button shows pressed only once the file has taken its first bytes.
// Settings (the page's settings file, text): "RecordFolder" (default: the videos folder of
// xdg-user-dir, else $HOME/Videos, with a Zantrix folder in it) and "RecordEncoder" (a
// GStreamer encoder with its properties, default "vp8enc deadline=1"; "x264enc
// tune=zerolatency" where gstreamer1.0-plugins-ugly is installed).
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>

#include "common/filter_base.h"
#include "shipped/recorder/recording.h"

ZX_FILE_VERSION("1, 0, 0, 0");

namespace {

using namespace zantrix::ext;
using zantrix::recorder::Recording;
using zantrix::recorder::RecordingOptions;

constexpr AcceptedMedia kAccepted[] = {
    {zx::kMediaVideo, {zx::kFormatYuy2, zx::kFormatUyvy, zx::kFormatNv12, zx::kFormatI420}, 4},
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

class Recorder final : public FilterBase {
 public:
  Recorder() : FilterBase("Recorder") {}
  ~Recorder() override { Stop(); }  // the page's end and the program's: the file is finished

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
      folder_ = TextSetting("RecordFolder", kTextCapacity);
      encoder_ = TextSetting("RecordEncoder", kTextCapacity);
      if (encoder_.empty()) encoder_ = kDefaultEncoder;
      return zx::S_OK;
    });
  }

  zx::HResult ZX_CALL OnCommand(int32_t subId, int32_t* state) override {
    return Guarded(zx::E_FAIL, [&] {
      if (subId != kRecordButton || !state) return zx::E_FAIL;
      std::lock_guard<std::mutex> hold(recordLock_);
      if (*state)
        *state = StartRecording() ? 1 : 0;
      else
        StopLocked();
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
  zx::HResult ZX_CALL OnMediaValues(int32_t, const int32_t*, int32_t) override {
    return Guarded(zx::S_OK, [&] {
      bool ended = false;
      {
        // A Halt finishing the file holds the lock: the window does not wait for it.
        std::unique_lock<std::mutex> hold(recordLock_, std::try_to_lock);
        if (hold && recording_ && recording_->ended()) ended = StopLocked();
      }
      if (ended && host()) host()->ToolbarButton(AsComponent(), kPressedOnly | kRecordButton, 0, nullptr, 0, 0);
      return zx::S_OK;
    });
  }

 private:
  static constexpr int32_t kRecordButton = 0;
  static constexpr int32_t kPressedOnly = 0x10000;  // ToolbarButton: set the pressed state only

  // Far larger than any path or element line.
  static constexpr size_t kTextCapacity = 1 << 20;

  bool StartRecording() {
    if (recording_) return true;
    const std::string folder = Trimmed(folder_.empty() ? DefaultFolder() : folder_);
    if (!MakeFolders(folder)) {
      Report(zx::kLogError, "cannot record into " + folder + ": " + std::strerror(errno));
      return false;
    }
    RecordingOptions options;
    options.encoder = encoder_;
    // The button shows pressed once the file has taken its first bytes: a disk that takes none
    // refuses the recording at once. Frames come only while capturing.
    options.firstBytesMs = capturing() ? kFirstBytesMs : 0;
    const std::string base = folder + "/" + FileName(zx::NameOf(video_));
    std::string error;
    for (int n = 1; n < 100 && !recording_; ++n) {
      options.path = base + (n > 1 ? "-" + std::to_string(n) : "") + ".mkv";
      struct stat st {};
      if (stat(options.path.c_str(), &st) == 0) continue;  // a recording of this second already
      recording_ = Recording::Start(
          options, video_, audio_, [this](int32_t level, const std::string& line) { Report(level, line); }, &error);
      if (!recording_) break;
    }
    if (!recording_) {
      Report(zx::kLogError, "cannot record: " + error);
      return false;
    }
    Report(zx::kLogInfo, "recording to " + options.path + (audio_ ? " (video and audio)" : " (video)"));
    return true;
  }

  // Finishes the recording, if one runs; true if one did. Halt runs on the page's worker
  // while the window may still click Record: the lock keeps them apart, and no host call is
  // made under it (the host carries a worker's calls to the window's thread and waits).
  bool Stop() {
    std::lock_guard<std::mutex> hold(recordLock_);
    return StopLocked();
  }
  bool StopLocked() {
    if (!recording_) return false;
    recording_->Finish();
    recording_.reset();
    return true;
  }

  void Report(int32_t level, const std::string& line) { Say(level, "%s", line.c_str()); }

  const zx::MediaStream* video_ = nullptr;  // the card manager's; Not owned.
  const zx::MediaStream* audio_ = nullptr;
  std::string folder_, encoder_;
  std::mutex recordLock_;
  std::unique_ptr<Recording> recording_;  // under recordLock_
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
