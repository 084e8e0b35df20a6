#include "shipped/recorder/recording.h"

#include "zantrix/frame_reader.h"

#include <fcntl.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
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

// The Debian package that gives element, or "" when we do not know it.
std::string PackageOf(const std::string& element) {
  for (const ElementPackage& p : kPackages)
    if (element == p.element) return p.package;
  return "";
}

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
// yield to the card's capture thread. A lower weight alone does not do it: the kernel's
// scheduler (EEVDF) lets a running thread use up its slice, about 3 ms, before a thread that
// wakes takes its core, so on two cores the encoder's long runs (its start above all) held
// the capture thread back by up to a slice. Our threads therefore also ask for the shortest
// slice, 0.1 ms (sched_attr.sched_runtime, which kernels without custom slices ignore), and a
// capture thread that wakes has a core within it.
constexpr int kRecordingNice = 10;
constexpr uint64_t kRecordingSliceNs = 100000;

// The kernel's struct sched_attr (glibc has no wrapper for sched_setattr).
struct SchedAttr {
  uint32_t size;
  uint32_t policy;
  uint64_t flags;
  int32_t nice;
  uint32_t priority;
  uint64_t runtime, deadline, period;
};

void LowerThisThread() {
  SchedAttr a{};
  a.size = sizeof a;
  a.policy = SCHED_OTHER;
  a.nice = kRecordingNice;
  a.runtime = kRecordingSliceNs;
  if (syscall(SYS_sched_setattr, 0, &a, 0) != 0)
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), kRecordingNice);
}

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
    if (package) *package = PackageOf(name);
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

void GstElementUnref::operator()(GstElement* e) const {
  if (e) gst_object_unref(e);
}

GstElementPtr ParseEncoder(const std::string& text, std::string* error) {
  std::istringstream in(text);
  std::string name;
  in >> name;
  if (name.empty()) {
    *error = "no encoder named in \"RecordEncoder\"";
    return nullptr;
  }
  GstElementFactory* factory = gst_element_factory_find(name.c_str());
  if (!factory) {
    const std::string package = PackageOf(name);
    *error = "no GStreamer element \"" + name + "\"" +
             (package.empty() ? std::string() : " (the package " + package + " gives it)");
    return nullptr;
  }
  GstElementPtr e(gst_element_factory_create(factory, nullptr));
  gst_object_unref(factory);
  if (!e) {
    *error = "the GStreamer element \"" + name + "\" cannot be made";
    return nullptr;
  }
  gst_object_ref_sink(e.get());
  for (std::string word; in >> word;) {
    const size_t eq = word.find('=');
    if (eq == std::string::npos || eq == 0) {
      *error = "\"" + word + "\" in \"RecordEncoder\" is no property=value of " + name;
      return nullptr;
    }
    const std::string property = word.substr(0, eq), value = word.substr(eq + 1);
    GParamSpec* param = g_object_class_find_property(G_OBJECT_GET_CLASS(e.get()), property.c_str());
    if (!param || !(param->flags & G_PARAM_WRITABLE)) {
      *error = "the encoder " + name + " has no property \"" + property + "\" to set";
      return nullptr;
    }
    GValue v = G_VALUE_INIT;
    g_value_init(&v, G_PARAM_SPEC_VALUE_TYPE(param));
    // Validation corrects a value it finds out of range (and says so): it is asked once.
    const bool valid = gst_value_deserialize_with_pspec(&v, value.c_str(), param) && !g_param_value_validate(param, &v);
    if (valid) g_object_set_property(G_OBJECT(e.get()), param->name, &v);
    g_value_unset(&v);
    if (!valid) {
      *error = "\"" + value + "\" is no value for the property " + property + " of " + name;
      return nullptr;
    }
  }
  return e;
}

// What a video file's track is made of: a frame of another shape needs a file of its own.
struct Recording::Shape {
  int32_t format = 0, width = 0, height = 0, fieldOrder = ZX_FIELD_PROGRESSIVE;
  bool operator==(const Shape&) const = default;
  // The caps' height: alternate fields are woven into pictures of both.
  int32_t PictureHeight() const { return fieldOrder == ZX_FIELD_ALTERNATE ? height * 2 : height; }
  std::string Text() const {
    const char* f = VideoCapsFormat(format);
    static const char* const kFields[] = {"", " interlaced (top field first)", " interlaced (bottom field first)",
                                          " in alternate fields"};
    return std::string(f ? f : "?") + " " + std::to_string(width) + "x" + std::to_string(height) +
           (fieldOrder >= 0 && fieldOrder <= 3 ? kFields[fieldOrder] : "");
  }
};

// Alternate fields: the first of a pair, copied line by line, until the other comes.
struct Recording::Weave {
  GstBuffer* picture = nullptr;  // a whole interleaved picture, GStreamer's own strides
  GstVideoInfo info{};
  bool bottom = false;  // which field picture holds
  int64_t pts = 0;
  ~Weave() {
    if (picture) gst_buffer_unref(picture);
  }
};

struct Recording::File {
  ~File() {
    if (videoSrc) gst_object_unref(videoSrc);
    if (audioSrc) gst_object_unref(audioSrc);
    if (pool) {
      gst_buffer_pool_set_active(pool, FALSE);
      gst_object_unref(pool);
    }
    if (bus) gst_object_unref(bus);
    if (pipeline) {
      gst_element_set_state(pipeline, GST_STATE_NULL);
      gst_object_unref(pipeline);
    }
    if (fd >= 0) close(fd);
  }
  std::string path;
  int fd = -1;  // the file as we created it, for its size and the first bytes' flush
  GstElement* pipeline = nullptr;
  GstBus* bus = nullptr;
  GstElement* videoSrc = nullptr;
  GstElement* audioSrc = nullptr;
  GstBufferPool* pool = nullptr;  // the video's buffers, of poolSize bytes
  uint32_t poolSize = 0;
  int64_t base = -1;  // the first frame's timestamp
  uint64_t recorded = 0;
};

struct Recording::Track {
  ~Track() {
    if (reader.source) zx_frame_reader_close(&reader);
    if (ownFd >= 0) close(ownFd);
  }
  // The reader's notify: rings our own descriptor for a source that offers none.
  static void ZX_CALL Rang(void* context, uint64_t) {
    const int fd = static_cast<Track*>(context)->ownFd.load(std::memory_order_acquire);
    const uint64_t one = 1;
    if (fd >= 0 && write(fd, &one, sizeof one) < 0) {
    }  // a full counter still wakes
  }
  int fd() const { return reader.eventFd >= 0 ? reader.eventFd : ownFd.load(); }
  ZxFrameReader reader{};
  std::atomic<int> ownFd{-1};
  int64_t frameNs = 0;  // video: one frame's duration
  bool isVideo = true;
};

namespace {

GstVideoFormat GstFormatOf(int32_t fourcc) { return gst_video_format_from_string(VideoCapsFormat(fourcc)); }

// The bytes of one line of plane p that hold pixels, and the plane's lines.
int64_t LineBytes(int32_t format, int32_t width, uint32_t p) {
  switch (format) {
    case ZX_FORMAT_BGRA: return int64_t{width} * 4;
    case ZX_FORMAT_YUY2:
    case ZX_FORMAT_UYVY: return int64_t{width} * 2;
    case ZX_FORMAT_I420: return p == 0 ? width : (int64_t{width} + 1) / 2;
    default: return p == 0 ? width : ((int64_t{width} + 1) / 2) * 2;  // NV12
  }
}
int64_t PlaneLines(int32_t format, int32_t height, uint32_t p) {
  return p == 0 || (format != ZX_FORMAT_I420 && format != ZX_FORMAT_NV12) ? height : (int64_t{height} + 1) / 2;
}
uint32_t PlanesOf(int32_t format) { return format == ZX_FORMAT_I420 ? 3 : format == ZX_FORMAT_NV12 ? 2 : 1; }

// Whether the frame's planes are those its format needs, each within its bytes and its lines
// long enough for its width.
bool PlanesFit(const ZxFrame& f) {
  const uint32_t want = PlanesOf(f.format);
  if (!f.data || f.planeCount != want || f.width <= 0 || f.height <= 0) return false;
  for (uint32_t p = 0; p < want; ++p) {
    const ZxFramePlane& pl = f.planes[p];
    const int64_t line = LineBytes(f.format, f.width, p), lines = PlaneLines(f.format, f.height, p);
    if (pl.stride < line || static_cast<uint64_t>(pl.offset) + pl.size > f.bytes ||
        static_cast<int64_t>(pl.size) < pl.stride * (lines - 1) + line)
      return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<Recording> Recording::Start(const RecordingOptions& options, const zx::MediaStream* video,
                                            const zx::MediaStream* audio, RecordingReport report, std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  if (!EnsureGst(error)) return nullptr;
  const ZxMediaStream* v = reinterpret_cast<const ZxMediaStream*>(video);
  if (!zx::FramesOf(video) || !VideoCapsFormat(video->format) || video->width <= 0 || video->height <= 0) {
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
  {
    std::string why;
    if (!ParseEncoder(options.encoder, &why)) {  // said before any file is made
      *error = why;
      return nullptr;
    }
  }

  std::unique_ptr<Recording> r(new Recording);
  r->options_ = options;
  r->report_ = std::move(report);
  r->rateNumerator_ = video->rateNumerator > 0 ? video->rateNumerator : 25;
  r->rateDenominator_ = video->rateDenominator > 0 ? video->rateDenominator : 1;
  r->firstPath_ = options.path;

  auto makeTrack = [&](const zx::MediaStream* s, bool isVideo) -> std::unique_ptr<Track> {
    auto t = std::make_unique<Track>();
    t->isVideo = isVideo;
    t->frameNs = isVideo ? static_cast<int64_t>(1000000000LL * r->rateDenominator_ / r->rateNumerator_) : 0;
    if (zx_frame_reader_open(&t->reader, reinterpret_cast<const ZxMediaStream*>(s), &Track::Rang, t.get()) != zx::S_OK)
      return nullptr;
    if (t->reader.eventFd < 0) {
      const int own = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
      if (own < 0) return nullptr;
      t->ownFd.store(own, std::memory_order_release);
    }
    return t;
  };
  r->video_ = makeTrack(video, true);
  if (!r->video_) {
    *error = "the card manager takes no more subscribers to its video";
    return nullptr;
  }
  if (audio) r->audio_ = makeTrack(audio, false);  // without room for us: video only
  r->withAudio_ = r->audio_ != nullptr;
  if (audio) r->audioRate_ = audio->sampleRate, r->audioChannels_ = audio->channels;

  // The frames' shape now: a 1.2 source says it; a 1.1 source's frames are the record's.
  Shape shape{v->format, v->width, v->height, ZX_MEDIA_HAS(v, fieldOrder) ? v->fieldOrder : ZX_FIELD_PROGRESSIVE};
  ZxStreamFormat now{};
  if (zx_frame_reader_format(&r->video_->reader, &now) == zx::S_OK && VideoCapsFormat(now.format) && now.width > 0 &&
      now.height > 0)
    shape = Shape{now.format, now.width, now.height, now.fieldOrder};

  r->stopFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (r->stopFd_ < 0) {
    *error = std::string("no event descriptor: ") + std::strerror(errno);
    return nullptr;
  }
  if (!r->OpenFile(options.path, shape, error)) return nullptr;
  if (options.firstBytesMs > 0) {
    std::string why;
    if (!r->AwaitFirstBytes(options.firstBytesMs, &why)) {
      *error = "cannot write " + options.path + ": " + why;
      r->file_.reset();
      unlink(options.path.c_str());
      return nullptr;
    }
  }
  r->feeder_ = std::thread(&Recording::Feed, r.get());
  return r;
}

// Creates path and the pipeline that writes shape's frames (and the audio) into it, playing.
// False with *error set, and nothing left on disk, when it cannot.
bool Recording::OpenFile(const std::string& path, const Shape& shape, std::string* error) {
  auto f = std::make_unique<File>();
  f->path = path;
  // Our own open gives a clear reason for a folder we may not write; filesink opens it again,
  // and ours stays open for the file's size and the flush of its first bytes.
  f->fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (f->fd < 0) {
    *error = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  auto fail = [&](const std::string& why) {
    *error = why;
    f.reset();
    unlink(path.c_str());
    return false;
  };
  std::string why;
  GstElementPtr encoder = ParseEncoder(options_.encoder, &why);
  if (!encoder) return fail(why);
  const std::string encoderName = GST_OBJECT_NAME(gst_element_get_factory(encoder.get()));
  f->pipeline = gst_pipeline_new(nullptr);
  gst_object_ref_sink(f->pipeline);
  f->bus = gst_element_get_bus(f->pipeline);
  gst_bus_set_sync_handler(f->bus, OnSyncMessage, nullptr, nullptr);
  GstBin* bin = GST_BIN(f->pipeline);
  auto make = [&](const char* factory) {
    GstElement* e = gst_element_factory_make(factory, nullptr);
    if (e) gst_bin_add(bin, e);
    return e;
  };
  GstElement* src = make("appsrc");
  GstElement* convert = make("videoconvert");
  GstElement* mux = make("matroskamux");
  GstElement* sink = make("filesink");
  if (!src || !convert || !mux || !sink) return fail("a GStreamer element of the pipeline cannot be made");
  gst_bin_add(bin, GST_ELEMENT(gst_object_ref(encoder.get())));
  GstVideoInfo info;
  gst_video_info_set_interlaced_format(&info, GstFormatOf(shape.format),
                                       shape.fieldOrder == ZX_FIELD_PROGRESSIVE ? GST_VIDEO_INTERLACE_MODE_PROGRESSIVE
                                                                                : GST_VIDEO_INTERLACE_MODE_INTERLEAVED,
                                       static_cast<guint>(shape.width), static_cast<guint>(shape.PictureHeight()));
  // Alternate fields come at the field rate: two make a picture.
  GST_VIDEO_INFO_FPS_N(&info) = rateNumerator_;
  GST_VIDEO_INFO_FPS_D(&info) = rateDenominator_ * (shape.fieldOrder == ZX_FIELD_ALTERNATE ? 2 : 1);
  if (shape.fieldOrder == ZX_FIELD_INTERLEAVED_TB || shape.fieldOrder == ZX_FIELD_ALTERNATE)
    GST_VIDEO_INFO_FIELD_ORDER(&info) = GST_VIDEO_FIELD_ORDER_TOP_FIELD_FIRST;
  if (shape.fieldOrder == ZX_FIELD_INTERLEAVED_BT)
    GST_VIDEO_INFO_FIELD_ORDER(&info) = GST_VIDEO_FIELD_ORDER_BOTTOM_FIELD_FIRST;
  GstCaps* caps = gst_video_info_to_caps(&info);
  g_object_set(src, "format", GST_FORMAT_TIME, "is-live", TRUE, "caps", caps, nullptr);
  gst_caps_unref(caps);
  g_object_set(sink, "location", path.c_str(), nullptr);
  if (options_.writeThrough) gst_util_set_object_arg(G_OBJECT(sink), "buffer-mode", "unbuffered");
  if (!gst_element_link(src, convert)) return fail("videoconvert cannot take " + shape.Text());
  if (!gst_element_link(convert, encoder.get()))
    return fail("the encoder " + encoderName + " cannot take video from videoconvert");
  if (!gst_element_link(encoder.get(), mux))
    return fail("matroskamux cannot take what the encoder " + encoderName + " makes");
  if (!gst_element_link(mux, sink)) return fail("filesink cannot take matroskamux's stream");
  f->videoSrc = GST_ELEMENT(gst_object_ref(src));
  if (withAudio_) {
    GstElement* asrc = make("appsrc");
    GstElement* aconvert = make("audioconvert");
    GstElement* resample = make("audioresample");
    GstElement* opus = make("opusenc");
    if (!asrc || !aconvert || !resample || !opus) return fail("a GStreamer element of the audio cannot be made");
    GstCaps* acaps =
        gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "layout", G_TYPE_STRING, "interleaved",
                            "rate", G_TYPE_INT, audioRate_, "channels", G_TYPE_INT, audioChannels_, nullptr);
    g_object_set(asrc, "format", GST_FORMAT_TIME, "is-live", TRUE, "caps", acaps, nullptr);
    gst_caps_unref(acaps);
    if (!gst_element_link_many(asrc, aconvert, resample, opus, mux, nullptr))
      return fail("the audio elements cannot be linked to matroskamux");
    f->audioSrc = GST_ELEMENT(gst_object_ref(asrc));
  }
  if (gst_element_set_state(f->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    std::string why2 = "the pipeline does not start";
    if (GstMessage* m = gst_bus_pop_filtered(f->bus, GST_MESSAGE_ERROR)) {
      GError* err = nullptr;
      gst_message_parse_error(m, &err, nullptr);
      if (err) why2 += std::string(": ") + err->message, g_error_free(err);
      gst_message_unref(m);
    }
    return fail(why2);
  }
  file_ = std::move(f);
  shape_ = std::make_unique<Shape>(shape);
  weave_.reset();
  return true;
}

Recording::~Recording() {
  if (feeder_.joinable()) Finish();
  if (stopFd_ >= 0) close(stopFd_);
}

// Start's thread, before the feeding thread runs: feeds frames until the muxer's first bytes
// are in the file and flushed to the disk, or the write failed (false, *error says why). No
// frame within timeoutMs is no failure: the feeding thread meets the first write then.
bool Recording::AwaitFirstBytes(int timeoutMs, std::string* error) {
  const int changes = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (changes < 0 || inotify_add_watch(changes, file_->path.c_str(), IN_MODIFY) < 0) {
    if (changes >= 0) close(changes);
    return true;  // nothing tells us of the write: it is met while recording
  }
  GPollFD busFd{};
  gst_bus_get_pollfd(file_->bus, &busFd);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  bool written = false, failed = false;
  while (!written && !failed) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    pollfd fds[5] = {{changes, POLLIN, 0},
                     {busFd.fd, POLLIN, 0},
                     {video_->fd(), POLLIN, 0},
                     {audio_ ? audio_->fd() : -1, POLLIN, 0},
                     {options_.cancelFd, POLLIN, 0}};
    if (poll(fds, 5, static_cast<int>(left)) < 0 && errno != EINTR) break;
    if (fds[4].revents & POLLIN) break;  // met while recording, if at all
    if (fds[2].revents & POLLIN) Drain(*video_);
    if (audio_ && (fds[3].revents & POLLIN)) Drain(*audio_);
    if ((fds[1].revents & POLLIN) && !TakeBusMessages(false, 0)) failed = true;
    if (fds[0].revents & POLLIN) {
      char events[4096];
      while (read(changes, events, sizeof events) > 0) {
      }
      struct stat st {};
      written = fstat(file_->fd, &st) == 0 && st.st_size > 0;  // filesink's own truncation is no write
    }
  }
  close(changes);
  if (!failed && written && fdatasync(file_->fd) != 0) {
    failure_ = std::strerror(errno);
    failed = true;
  }
  // A write that failed after the first one's bytes went in (a limit within the header).
  if (!failed && written && !TakeBusMessages(false, 0)) failed = true;
  if (failed) *error = failure_;
  return !failed;
}

RecordingCounts Recording::counts() const {
  {
    std::lock_guard<std::mutex> hold(countsLock_);
    if (snapshot_) return final_;
  }
  RecordingCounts c;
  c.recorded = recorded_.load();
  c.audioBlocks = audioBlocks_.load();
  ZxFrameStats s{};
  if (video_ && video_->reader.source) zx_frame_reader_stats(&video_->reader, &s);
  c.produced = s.produced;
  c.dropped = s.lost + dropped_.load() + videoWithoutData_.load();
  c.withoutData = videoWithoutData_.load() + audioWithoutData_.load();
  c.files = files_.load();
  return c;
}

// Feeding thread, at the stop: takes what was published before it, until the source's count
// agrees that every frame it produced was taken or lost, and keeps the counts of that moment.
void Recording::Snapshot() {
  RecordingCounts c;
  for (int round = 0; round < 8; ++round) {
    Drain(*video_);
    if (audio_) Drain(*audio_);
    ZxFrameStats s{};
    if (zx_frame_reader_stats(&video_->reader, &s) != zx::S_OK || s.produced <= s.taken + s.lost) break;
  }
  DropHeldField();  // no frame comes after this one
  c = counts();
  std::lock_guard<std::mutex> hold(countsLock_);
  final_ = c;  // frames published after the stop are no part of it
  snapshot_ = true;
}

// Feeding thread: every frame a wake finds, copied into the track's appsrc, or dropped (and
// counted) when the appsrc already holds its share or the frame cannot be recorded.
void Recording::Drain(Track& t) {
  uint64_t rings = 0;
  if (read(t.fd(), &rings, sizeof rings) < 0) {
  }  // nothing rang: a spurious wake
  ZxFrame f{};
  while (file_ && zx_frame_reader_take(&t.reader, ZX_TAKE_NEXT, &f) == zx::S_OK) {
    if (!f.data) {  // the card manager's mistake: there is nothing to copy
      ++(t.isVideo ? videoWithoutData_ : audioWithoutData_);
      zx_frame_reader_give_back(&t.reader, &f);
      continue;
    }
    if (t.isVideo) {
      const Shape shape{f.format, f.width, f.height, f.fieldOrder};
      if (!PlanesFit(f) || !VideoCapsFormat(f.format)) {
        ++dropped_;
        if (!saidUnusable_ && report_)
          report_(zx::kLogWarning, "a frame of " + shape.Text() + " whose planes do not fit its format is left out (" +
                                       std::to_string(f.planeCount) + " plane(s) in " + std::to_string(f.bytes) +
                                       " bytes); such frames are counted as dropped");
        saidUnusable_ = true;
        zx_frame_reader_give_back(&t.reader, &f);
        continue;
      }
      if (!(shape == *shape_) && !Renew(shape)) {
        ++dropped_;
        zx_frame_reader_give_back(&t.reader, &f);
        return;  // the pipeline ended: failure_ says why
      }
    }
    if (file_->base < 0) file_->base = f.timestampNs;
    const int64_t pts = f.timestampNs - file_->base;
    GstElement* src = t.isVideo ? file_->videoSrc : file_->audioSrc;
    const bool full =
        gst_app_src_get_current_level_buffers(GST_APP_SRC(src)) >= static_cast<guint64>(options_.queueFrames);
    if (pts < 0 || full) {
      if (t.isVideo) ++dropped_;
      zx_frame_reader_give_back(&t.reader, &f);
      continue;
    }
    if (!t.isVideo) {
      GstBuffer* b = gst_buffer_new_allocate(nullptr, f.bytes, nullptr);
      gst_buffer_fill(b, 0, f.data, f.bytes);
      zx_frame_reader_give_back(&t.reader, &f);
      GST_BUFFER_PTS(b) = static_cast<GstClockTime>(pts);
      if (gst_app_src_push_buffer(GST_APP_SRC(src), b) != GST_FLOW_OK) return;  // the pipeline ended
      ++audioBlocks_;
      continue;
    }
    const bool pushed = PushVideo(f, pts);
    zx_frame_reader_give_back(&t.reader, &f);
    if (!pushed) {
      ++dropped_;
      continue;
    }
    ++recorded_;
    ++file_->recorded;
  }
}

// Feeding thread: the frame's bytes into a buffer of the pool, its planes told by a
// GstVideoMeta; alternate fields woven line by line into the picture of their pair. False
// when the buffer cannot be had or the pipeline has ended.
bool Recording::PushVideo(const ZxFrame& f, int64_t pts) {
  GstAppSrc* src = GST_APP_SRC(file_->videoSrc);
  if (shape_->fieldOrder == ZX_FIELD_ALTERNATE) {
    const bool bottom = (f.flags & ZX_FRAME_BOTTOM_FIELD) != 0;
    if (!weave_) weave_ = std::make_unique<Weave>();
    Weave& w = *weave_;
    if (w.picture && w.bottom == bottom) DropHeldField();  // its pair never came
    const bool first = !w.picture;
    if (first) {
      gst_video_info_set_format(&w.info, GstFormatOf(f.format), static_cast<guint>(f.width),
                                static_cast<guint>(f.height * 2));
      w.picture = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&w.info), nullptr);
      w.bottom = bottom;
      w.pts = pts;
    }
    GstMapInfo map;
    if (!gst_buffer_map(w.picture, &map, GST_MAP_WRITE)) return false;
    const auto* from = static_cast<const unsigned char*>(f.data);
    for (uint32_t p = 0; p < f.planeCount; ++p) {
      const size_t line = static_cast<size_t>(LineBytes(f.format, f.width, p));
      const int64_t lines = PlaneLines(f.format, f.height, p);
      const int dstStride = GST_VIDEO_INFO_PLANE_STRIDE(&w.info, p);
      unsigned char* to = map.data + GST_VIDEO_INFO_PLANE_OFFSET(&w.info, p) + (bottom ? dstStride : 0);
      for (int64_t l = 0; l < lines; ++l)
        std::memcpy(to + l * 2 * dstStride, from + f.planes[p].offset + l * f.planes[p].stride, line);
    }
    gst_buffer_unmap(w.picture, &map);
    if (first) return true;  // held for its pair
    GstBuffer* b = w.picture;
    w.picture = nullptr;
    GST_BUFFER_FLAG_SET(b, GST_VIDEO_BUFFER_FLAG_INTERLACED);
    if (!w.bottom) GST_BUFFER_FLAG_SET(b, GST_VIDEO_BUFFER_FLAG_TFF);
    GST_BUFFER_PTS(b) = static_cast<GstClockTime>(w.pts);
    if (video_->frameNs > 0) GST_BUFFER_DURATION(b) = static_cast<GstClockTime>(2 * video_->frameNs);
    return gst_app_src_push_buffer(src, b) == GST_FLOW_OK;
  }

  uint32_t span = 0;
  for (uint32_t p = 0; p < f.planeCount; ++p) span = std::max(span, f.planes[p].offset + f.planes[p].size);
  if (!file_->pool || file_->poolSize != span) {
    if (file_->pool) {
      gst_buffer_pool_set_active(file_->pool, FALSE);
      gst_object_unref(file_->pool);
    }
    // Buffers are reused, not made and unmapped each frame: a frame of a megabyte or more
    // would otherwise cost a mapping of fresh pages, and the process's memory lock with it,
    // on every frame.
    file_->pool = gst_buffer_pool_new();
    GstStructure* config = gst_buffer_pool_get_config(file_->pool);
    gst_buffer_pool_config_set_params(config, nullptr, span, 4, 0);
    if (!gst_buffer_pool_set_config(file_->pool, config) || !gst_buffer_pool_set_active(file_->pool, TRUE)) {
      gst_object_unref(file_->pool);
      file_->pool = nullptr;
      return false;
    }
    file_->poolSize = span;
  }
  GstBuffer* b = nullptr;
  if (gst_buffer_pool_acquire_buffer(file_->pool, &b, nullptr) != GST_FLOW_OK || !b) return false;
  gst_buffer_fill(b, 0, f.data, span);
  gsize offsets[GST_VIDEO_MAX_PLANES] = {};
  gint strides[GST_VIDEO_MAX_PLANES] = {};
  for (uint32_t p = 0; p < f.planeCount; ++p) {
    offsets[p] = f.planes[p].offset;
    strides[p] = f.planes[p].stride;
  }
  GstVideoFrameFlags flags = GST_VIDEO_FRAME_FLAG_NONE;
  if (f.fieldOrder == ZX_FIELD_INTERLEAVED_TB || f.fieldOrder == ZX_FIELD_INTERLEAVED_BT) {
    GST_BUFFER_FLAG_SET(b, GST_VIDEO_BUFFER_FLAG_INTERLACED);
    flags = static_cast<GstVideoFrameFlags>(flags | GST_VIDEO_FRAME_FLAG_INTERLACED);
    if (f.fieldOrder == ZX_FIELD_INTERLEAVED_TB) {
      GST_BUFFER_FLAG_SET(b, GST_VIDEO_BUFFER_FLAG_TFF);
      flags = static_cast<GstVideoFrameFlags>(flags | GST_VIDEO_FRAME_FLAG_TFF);
    }
  }
  gst_buffer_add_video_meta_full(b, flags, GstFormatOf(f.format), static_cast<guint>(f.width),
                                 static_cast<guint>(f.height), f.planeCount, offsets, strides);
  GST_BUFFER_PTS(b) = static_cast<GstClockTime>(pts);
  if (video_->frameNs > 0) GST_BUFFER_DURATION(b) = static_cast<GstClockTime>(video_->frameNs);
  return gst_app_src_push_buffer(src, b) == GST_FLOW_OK;
}

// Feeding thread: a field held for its pair that will not come is dropped, and counted so.
void Recording::DropHeldField() {
  if (!weave_ || !weave_->picture) return;
  gst_buffer_unref(weave_->picture);
  weave_->picture = nullptr;
  ++dropped_;
  --recorded_;
  if (file_) --file_->recorded;
}

// Feeding thread: the end of stream into the file's appsrcs, and its pipeline stopped once
// the muxer has written it out (waiting up to timeoutMs). False when the pipeline ended by an
// error (failure_ says why).
bool Recording::EndFile(int timeoutMs) {
  DropHeldField();
  gst_app_src_end_of_stream(GST_APP_SRC(file_->videoSrc));
  if (file_->audioSrc) gst_app_src_end_of_stream(GST_APP_SRC(file_->audioSrc));
  const bool ok = TakeBusMessages(true, timeoutMs);
  gst_element_set_state(file_->pipeline, GST_STATE_NULL);
  return ok;
}

// Feeding thread: a frame of another shape than the file's. The file is finished and the
// recording goes on in a new one beside it: false when that cannot be.
bool Recording::Renew(const Shape& shape) {
  const std::string before = file_->path, was = shape_->Text();
  const uint64_t held = file_->recorded;
  if (!EndFile(30000)) {
    file_.reset();
    return false;
  }
  const std::string stem = firstPath_.substr(0, firstPath_.size() - 4);  // without ".mkv"
  std::string error, path;
  bool opened = false;
  for (int n = static_cast<int>(files_.load()) + 1; n < 1000 && !opened; ++n) {
    path = stem + "-part" + std::to_string(n) + ".mkv";
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) continue;
    opened = OpenFile(path, shape, &error);
    if (!opened) break;
  }
  if (!opened) {
    failure_ = "the card's frames changed to " + shape.Text() + ", and no file can take them: " + error;
    file_.reset();
    return false;
  }
  ++files_;
  if (report_)
    report_(zx::kLogInfo, "the card's frames changed from " + was + " to " + shape.Text() +
                              ", which one Matroska track cannot hold: " + before + " ends with " +
                              std::to_string(held) + " frame(s), the recording goes on in " + path);
  return true;
}

// Feeding thread. The bus tells of errors (a full disk, say); with untilEos it waits up to
// timeoutMs for the end of stream. False when the pipeline has ended by an error.
bool Recording::TakeBusMessages(bool untilEos, int timeoutMs) {
  const auto types = static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS);
  for (;;) {
    GstMessage* m = gst_bus_timed_pop_filtered(file_->bus, untilEos ? timeoutMs * GST_MSECOND : 0, types);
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
  bool failed = false;
  for (;;) {
    if (!file_) {  // a new file could not be made: failure_ says why
      failed = true;
      break;
    }
    GPollFD busFd{};
    gst_bus_get_pollfd(file_->bus, &busFd);
    pollfd fds[4] = {{stopFd_, POLLIN, 0}, {busFd.fd, POLLIN, 0}, {video_->fd(), POLLIN, 0}, {-1, POLLIN, 0}};
    if (audio_) fds[3].fd = audio_->fd();
    if (poll(fds, audio_ ? 4 : 3, -1) < 0 && errno != EINTR) {
      failure_ = std::string("poll: ") + std::strerror(errno);
      failed = true;
      break;
    }
    if (fds[2].revents & POLLIN) Drain(*video_);
    if (file_ && audio_ && (fds[3].revents & POLLIN)) Drain(*audio_);
    if (file_ && (fds[1].revents & POLLIN) && !TakeBusMessages(false, 0)) {
      failed = true;
      break;
    }
    if (fds[0].revents & POLLIN) break;
  }
  // What was published before the stop belongs to the recording.
  if (!failed) Snapshot();
  if (!failed && !file_) failed = true;
  if (!failed) failed = !EndFile(30000);  // the encoder works off its queue first
  if (file_) gst_element_set_state(file_->pipeline, GST_STATE_NULL);
  if (failed) Snapshot();
  const RecordingCounts c = counts();
  ended_ = true;
  std::ostringstream line;
  const std::string withoutData = c.withoutData ? "; " + std::to_string(c.withoutData) +
                                                      " came without data from the card manager and were left out"
                                                : "";
  const std::string path = file_ ? file_->path : options_.path;
  const std::string files =
      c.files > 1 ? " (the last of " + std::to_string(c.files) + " files, from " + firstPath_ + " on)" : "";
  if (failed) {
    struct stat st {};
    if (file_ && fstat(file_->fd, &st) == 0 && st.st_size == 0) {
      unlink(path.c_str());
      line << "recording stopped: nothing could be written to " << path << ", no file kept: " << failure_;
    } else {
      line << "recording stopped: " << path << " holds what was written before (" << c.recorded
           << " frame(s) handed to the encoder, " << c.dropped << " dropped" << withoutData << "): " << failure_;
    }
    if (report_) report_(zx::kLogError, line.str());
    return;
  }
  if (c.recorded == 0) {
    unlink(path.c_str());
    const std::string why = c.withoutData
                                ? "no frame with data came while recording (" + std::to_string(c.withoutData) +
                                      " came without data from the card manager)"
                                : std::string("no frame came while recording");
    if (report_) report_(zx::kLogWarning, why + ": no file kept");
    return;
  }
  line << "recorded " << path << ": " << c.recorded << " frame(s) of " << c.produced << " produced, " << c.dropped
       << " dropped";
  if (audio_) line << ", " << c.audioBlocks << " audio block(s)";
  line << withoutData << files;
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
