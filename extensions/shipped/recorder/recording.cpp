#include "shipped/recorder/recording.h"

#include <fcntl.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <sstream>
#include <vector>

namespace zantrix::recorder {

namespace {

struct ElementPackage {
  const char* element;
  const char* package;
};
const ElementPackage kPackages[] = {
    {"appsrc", "gstreamer1.0-plugins-base"},
    {"videoconvert", "gstreamer1.0-plugins-base"},
    {"audioconvert", "gstreamer1.0-plugins-base"},
    {"audioresample", "gstreamer1.0-plugins-base"},
    {"opusenc", "gstreamer1.0-plugins-base"},
    {"vp8enc", "gstreamer1.0-plugins-good"},
    {"vp9enc", "gstreamer1.0-plugins-good"},
    {"matroskamux", "gstreamer1.0-plugins-good"},
    {"filesink", "libgstreamer1.0-0"},
    {"x264enc", "gstreamer1.0-plugins-ugly"},
};

std::string FirstWord(const std::string& text) {
  std::istringstream in(text);
  std::string word;
  in >> word;
  return word;
}

bool EnsureGst(std::string* error) {
  if (gst_is_initialized()) return true;
  GError* e = nullptr;
  if (gst_init_check(nullptr, nullptr, &e)) return true;
  *error = std::string("GStreamer does not start: ") + (e ? e->message : "no reason given");
  if (e) g_error_free(e);
  return false;
}

// The recording's threads (ours and GStreamer's streaming threads, where the encoder runs)
// yield to the card's capture thread: on two cores an encoder at the same priority would
// delay a frame by a good part of its own work.
constexpr int kRecordingNice = 10;

void LowerThisThread() { setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), kRecordingNice); }

GstBusSyncReply OnSyncMessage(GstBus*, GstMessage* m, gpointer) {
  if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_STREAM_STATUS) {
    GstStreamStatusType type;
    GstElement* owner = nullptr;
    gst_message_parse_stream_status(m, &type, &owner);
    if (type == GST_STREAM_STATUS_TYPE_ENTER) LowerThisThread();  // posted from the new thread itself
  }
  return GST_BUS_PASS;
}

// The system's reason for a failed write, as " (reason)"; empty for other errors. GStreamer
// names a full disk by its error code, any other cause (a file size limit, say) only at the end
// of its debug text, as g_strerror of the errno. A file size limit is named with its size.
std::string WriteReason(const GError* err, const gchar* debug) {
  if (!err || err->domain != GST_RESOURCE_ERROR) return "";
  if (err->code == GST_RESOURCE_ERROR_NO_SPACE_LEFT) return std::string(" (") + std::strerror(ENOSPC) + ")";
  if (err->code != GST_RESOURCE_ERROR_WRITE || !debug) return "";
  const char* colon = std::strrchr(debug, ':');
  std::string reason = colon ? colon + 1 : "";
  while (!reason.empty() && reason.front() == ' ') reason.erase(0, 1);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
  if (reason.empty()) return "";
  rlimit limit{};
  if (reason == g_strerror(EFBIG) && getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    reason += ": this process may write no file beyond " + std::to_string(limit.rlim_cur) + " bytes, ulimit -f";
  return " (" + reason + ")";
}

}  // namespace

std::string MissingElement(const std::string& encoder, bool audio, std::string* package) {
  std::vector<std::string> needed = {"appsrc", "videoconvert", FirstWord(encoder), "matroskamux", "filesink"};
  if (audio) needed.insert(needed.end(), {"audioconvert", "audioresample", "opusenc"});
  for (const std::string& name : needed) {
    GstElementFactory* f = name.empty() ? nullptr : gst_element_factory_find(name.c_str());
    if (f) {
      gst_object_unref(f);
      continue;
    }
    if (package) {
      *package = "";
      for (const ElementPackage& p : kPackages)
        if (name == p.element) *package = p.package;
    }
    return name.empty() ? std::string("(no encoder named)") : name;
  }
  return "";
}

const char* VideoCapsFormat(int32_t fourcc) {
  switch (fourcc) {
    case ZX_FORMAT_YUY2: return "YUY2";
    case ZX_FORMAT_UYVY: return "UYVY";
    case ZX_FORMAT_NV12: return "NV12";
    case ZX_FORMAT_I420: return "I420";
    case ZX_FORMAT_BGRA: return "BGRA";
    default: return nullptr;
  }
}

struct Recording::Pipeline {
  ~Pipeline() {
    if (bus) gst_object_unref(bus);
    if (pipeline) {
      gst_element_set_state(pipeline, GST_STATE_NULL);
      gst_object_unref(pipeline);
    }
  }
  GstElement* pipeline = nullptr;
  GstBus* bus = nullptr;
};

struct Recording::Track {
  ~Track() {
    if (source) {
      source->vtbl->Unsubscribe(source, id);
      source->vtbl->Release(source);
    }
    if (appsrc) gst_object_unref(appsrc);
  }
  ZxFrameSource* source = nullptr;  // our own reference; called as C (see CFramesOf)
  int32_t id = -1;
  int32_t fd = -1;  // the source's, closed by Unsubscribe
  GstElement* appsrc = nullptr;
  int64_t frameNs = 0;  // video: one frame's duration
  bool isVideo = true;
};

std::unique_ptr<Recording> Recording::Start(const RecordingOptions& options, const zx::MediaStream* video,
                                            const zx::MediaStream* audio, RecordingReport report, std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  if (!EnsureGst(error)) return nullptr;
  ZxFrameSource* videoFrames = zx::CFramesOf(video);
  const char* format = video ? VideoCapsFormat(video->format) : nullptr;
  if (!videoFrames || !format || video->width <= 0 || video->height <= 0) {
    *error = "the video input offers no frames that can be recorded";
    return nullptr;
  }
  if (!zx::FramesOf(audio) || audio->format != zx::kFormatPcmS16le || audio->sampleRate <= 0 || audio->channels <= 0)
    audio = nullptr;
  std::string package;
  const std::string missing = MissingElement(options.encoder, audio != nullptr, &package);
  if (!missing.empty()) {
    *error = "no GStreamer element \"" + missing + "\"" +
             (package.empty() ? std::string() : " (the package " + package + " gives it)");
    return nullptr;
  }
  // Our own open gives a clear reason for a folder we may not write; filesink opens it again,
  // and ours stays open for the file's size and the flush of its first bytes.
  const int file = open(options.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (file < 0) {
    *error = "cannot create " + options.path + ": " + std::strerror(errno);
    return nullptr;
  }

  std::unique_ptr<Recording> r(new Recording);
  r->options_ = options;
  r->report_ = std::move(report);
  r->fileFd_ = file;
  auto fail = [&](const std::string& why) {
    *error = why;
    r.reset();
    unlink(options.path.c_str());
    return nullptr;
  };

  const int num = video->rateNumerator > 0 ? video->rateNumerator : 25;
  const int den = video->rateDenominator > 0 ? video->rateDenominator : 1;
  std::ostringstream d;
  d << "appsrc name=video format=time is-live=true caps=video/x-raw,format=" << format << ",width=" << video->width
    << ",height=" << video->height << ",framerate=" << num << "/" << den << " ! videoconvert ! " << options.encoder
    << " ! matroskamux name=mux ! filesink name=sink" << (options.writeThrough ? " buffer-mode=unbuffered" : "");
  if (audio)
    d << " appsrc name=audio format=time is-live=true caps=audio/x-raw,format=S16LE,layout=interleaved,rate="
      << audio->sampleRate << ",channels=" << audio->channels << " ! audioconvert ! audioresample ! opusenc ! mux.";
  GError* e = nullptr;
  r->pipeline_ = std::make_unique<Pipeline>();
  r->pipeline_->pipeline = gst_parse_launch(d.str().c_str(), &e);
  if (e) {
    std::string why = std::string("the pipeline cannot be built: ") + e->message;
    g_error_free(e);
    return fail(why);
  }
  GstElement* pipe = r->pipeline_->pipeline;
  r->pipeline_->bus = gst_element_get_bus(pipe);
  gst_bus_set_sync_handler(r->pipeline_->bus, OnSyncMessage, nullptr, nullptr);
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipe), "sink");
  g_object_set(sink, "location", options.path.c_str(), nullptr);
  gst_object_unref(sink);

  auto makeTrack = [&](const zx::MediaStream* s, const char* name, bool isVideo) -> std::unique_ptr<Track> {
    auto t = std::make_unique<Track>();
    t->isVideo = isVideo;
    t->appsrc = gst_bin_get_by_name(GST_BIN(pipe), name);
    t->frameNs = isVideo ? static_cast<int64_t>(1000000000LL * den / num) : 0;
    ZxFrameSource* src = zx::CFramesOf(s);
    if (src->vtbl->Subscribe(src, nullptr, nullptr, &t->id, &t->fd) != zx::S_OK || t->fd < 0) {
      if (t->id >= 0) src->vtbl->Unsubscribe(src, t->id);
      return nullptr;
    }
    src->vtbl->AddRef(src);
    t->source = src;
    return t;
  };
  r->video_ = makeTrack(video, "video", true);
  if (!r->video_) return fail("the card manager takes no more subscribers to its video");
  if (audio) r->audio_ = makeTrack(audio, "audio", false);  // without room for us: video only

  r->stopFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (r->stopFd_ < 0) return fail(std::string("no event descriptor: ") + std::strerror(errno));
  if (gst_element_set_state(pipe, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    std::string why = "the pipeline does not start";
    if (GstMessage* m = gst_bus_pop_filtered(r->pipeline_->bus, GST_MESSAGE_ERROR)) {
      GError* err = nullptr;
      gst_message_parse_error(m, &err, nullptr);
      if (err) why += std::string(": ") + err->message, g_error_free(err);
      gst_message_unref(m);
    }
    return fail(why);
  }
  if (options.firstBytesMs > 0) {
    std::string why;
    if (!r->AwaitFirstBytes(options.firstBytesMs, &why)) return fail("cannot write " + options.path + ": " + why);
  }
  r->feeder_ = std::thread(&Recording::Feed, r.get());
  return r;
}

Recording::~Recording() {
  if (feeder_.joinable()) Finish();
  if (stopFd_ >= 0) close(stopFd_);
  if (fileFd_ >= 0) close(fileFd_);
}

// Start's thread, before the feeding thread runs: feeds frames until the muxer's first bytes
// are in the file and flushed to the disk, or the write failed (false, *error says why). No
// frame within timeoutMs is no failure: the feeding thread meets the first write then.
bool Recording::AwaitFirstBytes(int timeoutMs, std::string* error) {
  const int changes = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (changes < 0 || inotify_add_watch(changes, options_.path.c_str(), IN_MODIFY) < 0) {
    if (changes >= 0) close(changes);
    return true;  // nothing tells us of the write: it is met while recording
  }
  GPollFD busFd{};
  gst_bus_get_pollfd(pipeline_->bus, &busFd);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  bool written = false, failed = false;
  while (!written && !failed) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    pollfd fds[4] = {{changes, POLLIN, 0}, {busFd.fd, POLLIN, 0}, {video_->fd, POLLIN, 0}, {-1, POLLIN, 0}};
    if (audio_) fds[3].fd = audio_->fd;
    if (poll(fds, audio_ ? 4 : 3, static_cast<int>(left)) < 0 && errno != EINTR) break;
    if (fds[2].revents & POLLIN) Drain(*video_);
    if (audio_ && (fds[3].revents & POLLIN)) Drain(*audio_);
    if ((fds[1].revents & POLLIN) && !TakeBusMessages(false, 0)) failed = true;
    if (fds[0].revents & POLLIN) {
      char events[4096];
      while (read(changes, events, sizeof events) > 0) {
      }
      struct stat st {};
      written = fstat(fileFd_, &st) == 0 && st.st_size > 0;  // filesink's own truncation is no write
    }
  }
  close(changes);
  if (!failed && written && fdatasync(fileFd_) != 0) {
    failure_ = std::strerror(errno);
    failed = true;
  }
  // A write that failed after the first one's bytes went in (a limit within the header).
  if (!failed && written && !TakeBusMessages(false, 0)) failed = true;
  if (failed) *error = failure_;
  return !failed;
}

RecordingCounts Recording::counts() const {
  if (ended_) {
    std::lock_guard<std::mutex> hold(countsLock_);
    return final_;
  }
  RecordingCounts c;
  c.recorded = recorded_.load();
  c.audioBlocks = audioBlocks_.load();
  ZxFrameStats s{};
  if (video_ && video_->source) video_->source->vtbl->GetStats(video_->source, video_->id, &s);
  c.produced = s.produced;
  c.dropped = s.lost + queueDrops_.load() + videoWithoutData_.load();
  c.withoutData = videoWithoutData_.load() + audioWithoutData_.load();
  return c;
}

// Feeding thread: every frame a wake finds, copied into the track's appsrc, or dropped when
// the appsrc already holds its share.
void Recording::Drain(Track& t) {
  uint64_t rings = 0;
  if (read(t.fd, &rings, sizeof rings) < 0) {
  }  // nothing rang: a spurious wake
  ZxFrame11 f{};
  while (t.source->vtbl->NextFrame(t.source, t.id, &f) == zx::S_OK) {
    if (!f.data) {  // the card manager's mistake: there is nothing to copy
      ++(t.isVideo ? videoWithoutData_ : audioWithoutData_);
      t.source->vtbl->ReleaseFrame(t.source, t.id, &f);
      continue;
    }
    if (base_ < 0) base_ = f.timestampNs;
    const int64_t pts = f.timestampNs - base_;
    const bool full =
        gst_app_src_get_current_level_buffers(GST_APP_SRC(t.appsrc)) >= static_cast<guint64>(options_.queueFrames);
    if (pts < 0 || full) {
      if (t.isVideo && full) ++queueDrops_;
      t.source->vtbl->ReleaseFrame(t.source, t.id, &f);
      continue;
    }
    GstBuffer* b = gst_buffer_new_allocate(nullptr, f.size, nullptr);
    gst_buffer_fill(b, 0, f.data, f.size);
    t.source->vtbl->ReleaseFrame(t.source, t.id, &f);
    GST_BUFFER_PTS(b) = static_cast<GstClockTime>(pts);
    if (t.frameNs > 0) GST_BUFFER_DURATION(b) = static_cast<GstClockTime>(t.frameNs);
    if (gst_app_src_push_buffer(GST_APP_SRC(t.appsrc), b) != GST_FLOW_OK) return;  // the pipeline ended
    if (t.isVideo)
      ++recorded_;
    else
      ++audioBlocks_;
  }
}

// Feeding thread. The bus tells of errors (a full disk, say); with untilEos it waits up to
// timeoutMs for the end of stream. False when the pipeline has ended by an error.
bool Recording::TakeBusMessages(bool untilEos, int timeoutMs) {
  const auto types = static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS);
  for (;;) {
    GstMessage* m = gst_bus_timed_pop_filtered(pipeline_->bus, untilEos ? timeoutMs * GST_MSECOND : 0, types);
    if (!m) {
      if (untilEos) failure_ = "the muxer did not finish the file in time";
      return !untilEos;
    }
    const bool eos = GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS;
    if (!eos) {
      GError* err = nullptr;
      gchar* debug = nullptr;
      gst_message_parse_error(m, &err, &debug);
      failure_ = (err ? err->message : "an error without a text") + WriteReason(err, debug);
      if (err) g_error_free(err);
      g_free(debug);
    }
    gst_message_unref(m);
    if (!eos) return false;
    if (untilEos) return true;
  }
}

void Recording::Feed() {
  LowerThisThread();
  GPollFD busFd{};
  gst_bus_get_pollfd(pipeline_->bus, &busFd);
  bool failed = false;
  for (;;) {
    pollfd fds[4] = {{stopFd_, POLLIN, 0}, {busFd.fd, POLLIN, 0}, {video_->fd, POLLIN, 0}, {-1, POLLIN, 0}};
    if (audio_) fds[3].fd = audio_->fd;
    if (poll(fds, audio_ ? 4 : 3, -1) < 0 && errno != EINTR) {
      failure_ = std::string("poll: ") + std::strerror(errno);
      failed = true;
      break;
    }
    if (fds[2].revents & POLLIN) Drain(*video_);
    if (audio_ && (fds[3].revents & POLLIN)) Drain(*audio_);
    if ((fds[1].revents & POLLIN) && !TakeBusMessages(false, 0)) {
      failed = true;
      break;
    }
    if (fds[0].revents & POLLIN) break;
  }
  if (!failed) {
    // What was published before the stop belongs to the recording.
    Drain(*video_);
    if (audio_) Drain(*audio_);
    gst_app_src_end_of_stream(GST_APP_SRC(video_->appsrc));
    if (audio_) gst_app_src_end_of_stream(GST_APP_SRC(audio_->appsrc));
    failed = !TakeBusMessages(true, 30000);  // the encoder works off its queue first
  }
  gst_element_set_state(pipeline_->pipeline, GST_STATE_NULL);
  const RecordingCounts c = counts();
  {
    std::lock_guard<std::mutex> hold(countsLock_);
    final_ = c;  // frames published after the stop are no part of it
  }
  ended_ = true;
  std::ostringstream line;
  const std::string withoutData = c.withoutData ? "; " + std::to_string(c.withoutData) +
                                                      " came without data from the card manager and were left out"
                                                : "";
  if (failed) {
    struct stat st {};
    if (fstat(fileFd_, &st) == 0 && st.st_size == 0) {
      unlink(options_.path.c_str());
      line << "recording stopped: nothing could be written to " << options_.path << ", no file kept: " << failure_;
    } else {
      line << "recording stopped: " << options_.path << " holds what was written before (" << c.recorded
           << " frame(s) handed to the encoder, " << c.dropped << " dropped" << withoutData << "): " << failure_;
    }
    if (report_) report_(zx::kLogError, line.str());
    return;
  }
  if (c.recorded == 0) {
    unlink(options_.path.c_str());
    const std::string why = c.withoutData
                                ? "no frame with data came while recording (" + std::to_string(c.withoutData) +
                                      " came without data from the card manager)"
                                : std::string("no frame came while recording");
    if (report_) report_(zx::kLogWarning, why + ": no file kept");
    return;
  }
  line << "recorded " << options_.path << ": " << c.recorded << " frame(s) of " << c.produced << " produced, "
       << c.dropped << " dropped";
  if (audio_) line << ", " << c.audioBlocks << " audio block(s)";
  line << withoutData;
  if (report_) report_(zx::kLogInfo, line.str());
}

void Recording::Finish() {
  std::lock_guard<std::mutex> hold(finishLock_);
  if (finished_) return;
  finished_ = true;
  const uint64_t one = 1;
  if (write(stopFd_, &one, sizeof one) < 0) {
  }  // a full counter still wakes
  if (feeder_.joinable()) feeder_.join();
}

}  // namespace zantrix::recorder
