/*
 * Moves each mapped buffer round a ring: the driver fills it, Loop dequeues it and publishes it to
 * the frame source core, GiveBack marks it returned, and Loop queues it again. Start does the
 * setup on the caller's thread and hands descriptor and mappings to a session before the thread
 * exists; the session frees them once the stream has ended and no frame is held. lock_ guards the
 * buffer places and the queued count, which the capture thread shares with whichever thread
 * returns a frame. GiveBack takes it inside the core's lock, so code here must release it before
 * calling the core.
 */
#include "shipped/v4l2/v4l2_stream.h"

#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "common/code_module.h"
#include "zantrix/logger.h"

namespace zantrix::v4l2 {

namespace {

// Frames kept for subscribers a little behind, beside those they hold: the rest of the
// buffers stay with the driver, which drops frames itself when it has none.
uint32_t KeepFor(size_t buffers) { return buffers > 3 ? static_cast<uint32_t>(buffers / 2) - 1 : 1; }
// Buffers that stay with the driver where the holds leave room: frames go on however many
// subscribers hold.
constexpr uint32_t kDriverReserve = 2;

// One STREAMON: what closing it needs, whichever thread gives back its last frame.
struct Session {
  ZxV4l2Seam seam{};
  int fd = -1;
  std::vector<VideoSource::Mapping> maps;
};

// Reached from a failed Begin or from the Closed hook, on whichever thread that runs, and deletes
// s. Unmapping comes before REQBUFS because a driver may answer EBUSY while its buffers are still
// mapped; the descriptor closes last because REQBUFS needs it.
void CloseSession(Session* s) {
  for (const VideoSource::Mapping& m : s->maps)
    if (m.data) s->seam.munmap(m.data, m.length);
  if (s->fd >= 0) {
    v4l2_requestbuffers none{};
    none.count = 0;
    none.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    none.memory = V4L2_MEMORY_MMAP;
    Xioctl(s->seam, s->fd, VIDIOC_REQBUFS, &none);  // frees them in the driver; a gone device says ENODEV
    s->seam.close(s->fd);
  }
  delete s;
}

}  // namespace

int32_t MediaFormatOf(uint32_t v4l2) {
  switch (v4l2) {
    case V4L2_PIX_FMT_YUYV: return zx::kFormatYuy2;
    case V4L2_PIX_FMT_YUV420: return zx::kFormatI420;
    default: return static_cast<int32_t>(v4l2);
  }
}

int32_t FieldOrderOf(uint32_t field, uint64_t standard) {
  switch (field) {
    case V4L2_FIELD_INTERLACED_TB: return zx::kFieldInterleavedTopFirst;
    case V4L2_FIELD_INTERLACED_BT: return zx::kFieldInterleavedBottomFirst;
    case V4L2_FIELD_INTERLACED:
      // Bottom first needs every bit of standard to lie in the 525-line set: NTSC-M alone
      // qualifies, while 0 or a mask that also holds a 625-line bit falls to top first.
      return standard && (standard & V4L2_STD_525_60) == standard ? zx::kFieldInterleavedBottomFirst
                                                                  : zx::kFieldInterleavedTopFirst;
    // One field a buffer; each buffer's field says which (ZX_FRAME_BOTTOM_FIELD).
    case V4L2_FIELD_ALTERNATE:
    case V4L2_FIELD_TOP:
    case V4L2_FIELD_BOTTOM: return zx::kFieldAlternate;
    default: return zx::kFieldProgressive;  // NONE; SEQ_TB and SEQ_BT have no value of their own
  }
}

// The wake descriptor is non-blocking, so that draining it when it holds nothing cannot stall the
// capture thread.
VideoSource::VideoSource() : wakeFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  static const ZxFrameSourceHooks hooks = {GiveBack, Closed, nullptr};
  core_ = zx_frame_source_create(&hooks, this);
}

// The capture thread uses this object and its wake descriptor, so it must have been stopped
// before.
VideoSource::~VideoSource() {
  End();
  zx_frame_source_release(core_);  // filters released after us may still hold frames
  if (wakeFd_ >= 0) close(wakeFd_);
}

void ZX_CALL VideoSource::GiveBack(void* owner, void*, uint32_t buffer) {
  auto* self = static_cast<VideoSource*>(owner);
  std::lock_guard<std::mutex> hold(self->lock_);
  // End empties places_, so an index that arrives while no session is live is dropped here.
  if (buffer >= self->places_.size()) return;
  // While other buffers are still queued no wake is sent: the next frame or the poll timeout
  // brings Loop round to collect this one.
  self->places_[buffer] = Place::kReturned;
  // A capture thread that has no buffer left with the driver waits for this one.
  if (!self->publishing_ && self->queued_ == 0) self->Wake();
}

void ZX_CALL VideoSource::Closed(void* session) { CloseSession(static_cast<Session*>(session)); }

void VideoSource::SetFormat(const Negotiated& n) {
  ZxStreamFormat f{};
  f.size = sizeof f;
  f.format = MediaFormatOf(n.format);
  f.width = n.width;
  f.height = n.height;
  f.fieldOrder = FieldOrderOf(n.field, n.standardId);
  f.rateNumerator = static_cast<int32_t>(n.rateNumerator);
  f.rateDenominator = static_cast<int32_t>(n.rateDenominator);
  f.frameBytes = n.frameBytes;
  f.strides[0] = n.stride;
  if (core_) generation_ = zx_frame_source_set_format(core_, &f);
}

bool VideoSource::Begin(const ZxV4l2Seam& seam, int fd, const std::vector<Mapping>& buffers) {
  auto* s = new Session{seam, fd, buffers};
  std::vector<ZxFrameBuffer> lent;
  for (const Mapping& m : buffers) lent.push_back({m.data, static_cast<uint32_t>(m.length)});
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Start has queued every buffer before this call, so all of them begin as the driver's.
    places_.assign(buffers.size(), Place::kDriver);
    queued_ = static_cast<int>(buffers.size());
  }
  // KeepFor answers 3 frames for 8 buffers, 15 for 32, and 1 for 3 or fewer.
  if (!core_ || !zx_frame_source_begin(core_, lent.data(), static_cast<uint32_t>(lent.size()), KeepFor(lent.size()),
                                       kDriverReserve, s)) {
    CloseSession(s);
    return false;
  }
  return true;
}

void VideoSource::Publish(uint32_t index, int64_t timestampNs, uint32_t bytes, uint32_t flags) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (index >= places_.size() || places_[index] != Place::kDriver) return;
    places_[index] = Place::kCore;
    --queued_;
    // The lock is dropped before the core is called, because buffers may come back during the
    // publish and GiveBack takes lock_ itself: holding it across the call would deadlock.
    publishing_ = true;
  }
  ZxFramePublish p{};
  p.timestampNs = timestampNs;
  p.bytes = bytes;
  p.flags = flags;
  zx_frame_source_publish(core_, index, &p);
  std::lock_guard<std::mutex> hold(lock_);
  publishing_ = false;
}

bool VideoSource::TakeRefused(zx::FrameNotify* notify, const char** call) {
  return core_ && zx_frame_source_refused(core_, notify, call);
}

uint32_t VideoSource::TakeReturnable(uint32_t* out) {
  uint32_t n = 0;
  std::lock_guard<std::mutex> hold(lock_);
  for (uint32_t i = 0; i < places_.size() && n < kMaxBuffers; ++i)
    if (places_[i] == Place::kReturned) {
      // Counted as the driver's before the caller has queued it, so Publish accepts the index when
      // it is next dequeued.
      places_[i] = Place::kDriver;
      out[n++] = i;
    }
  queued_ += static_cast<int>(n);
  return n;
}

int VideoSource::queued() const {
  std::lock_guard<std::mutex> hold(lock_);
  return queued_;
}

void VideoSource::End() {
  if (core_) zx_frame_source_end(core_);  // Closed runs now or with the last frame given back
  std::lock_guard<std::mutex> hold(lock_);
  places_.clear();
  queued_ = 0;
}

void VideoSource::Wake() const {
  const uint64_t one = 1;
  if (wakeFd_ >= 0 && write(wakeFd_, &one, sizeof one) < 0) {
  }  // a full counter still wakes
}

// source must outlive a running thread: Loop publishes into it and ends its session, and Stop
// wakes the thread through it.
CaptureThread::CaptureThread(const ZxV4l2Seam& seam, VideoSource* source, Report report)
    : seam_(seam), source_(source), report_(std::move(report)) {}

bool CaptureThread::Start(const DeviceInfo& known, const Request& request, Negotiated* negotiated) {
  // A thread that ended by itself after a device failure is still joinable, and assigning a new
  // one over it would terminate the program, so it is joined first.
  Stop();
  std::string error;
  DeviceInfo info;
  // Only the path of known is used; what the device offers is read afresh into info.
  const int fd = OpenDevice(seam_, known.path, &info, &error);
  if (fd < 0) {
    report_(zx::kLogError, error);
    return false;
  }
  std::vector<VideoSource::Mapping> maps;
  // Undoes the setup so far. Usable only until Begin takes over descriptor and mappings, which
  // would otherwise be released twice. Callers build line from errno before the cleanup calls here
  // can change it.
  auto fail = [&](const std::string& line) {
    for (const auto& m : maps) seam_.munmap(m.data, m.length);
    v4l2_requestbuffers none{};
    none.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    none.memory = V4L2_MEMORY_MMAP;
    if (!maps.empty()) Xioctl(seam_, fd, VIDIOC_REQBUFS, &none);
    seam_.close(fd);
    report_(zx::kLogError, line);
    return false;
  };
  if (!Negotiate(seam_, fd, info, request, negotiated, &error)) return fail(error);
  v4l2_requestbuffers req{};
  // A request for 0 buffers asks for 2 and one for 100 asks for 32, but the driver may grant a
  // different number.
  req.count = static_cast<uint32_t>(std::clamp<int32_t>(request.buffers, 2, VideoSource::kMaxBuffers));
  req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  req.memory = V4L2_MEMORY_MMAP;
  if (Xioctl(seam_, fd, VIDIOC_REQBUFS, &req) < 0) {
    const int e = errno;
    return fail(e == EBUSY ? Busy(info.path)
                           : info.path + " gives no memory-mapped buffers (" + std::strerror(e) + ")");
  }
  // Tests what was granted, not what was asked. The upper bound matters to Loop, whose array of
  // buffers to queue again has kMaxBuffers places.
  if (req.count < 2 || req.count > VideoSource::kMaxBuffers)
    return fail(info.path + " gives " + std::to_string(req.count) + " buffer(s); capture needs 2 to 32");
  for (uint32_t i = 0; i < req.count; ++i) {
    v4l2_buffer b{};
    b.index = i;
    b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b.memory = V4L2_MEMORY_MMAP;
    if (Xioctl(seam_, fd, VIDIOC_QUERYBUF, &b) < 0)
      return fail(info.path + ": buffer query failed (" + std::strerror(errno) + ")");
    // The offset from QUERYBUF is a token that tells mmap which buffer is meant, not a position to
    // calculate with.
    void* data = seam_.mmap(nullptr, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, b.m.offset);
    if (data == MAP_FAILED)
      return fail(info.path + ": cannot map its buffers (" + std::string(std::strerror(errno)) + ")");
    maps.push_back({data, b.length});
  }
  for (uint32_t i = 0; i < req.count; ++i) {
    v4l2_buffer b{};
    b.index = i;
    b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b.memory = V4L2_MEMORY_MMAP;
    if (Xioctl(seam_, fd, VIDIOC_QBUF, &b) < 0)
      return fail(info.path + ": cannot queue its buffers (" + std::string(std::strerror(errno)) + ")");
  }
  int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (Xioctl(seam_, fd, VIDIOC_STREAMON, &type) < 0) {
    const int e = errno;
    return fail(e == EBUSY ? Busy(info.path) : info.path + " does not start streaming (" + std::strerror(e) + ")");
  }
  // Comes before Begin and the thread, so the session's first frame already carries the agreed
  // format.
  source_->SetFormat(*negotiated);
  if (!source_->Begin(seam_, fd, maps)) {  // it closed fd and the mappings
    report_(zx::kLogError, info.path + ": out of memory for its frames");
    return false;
  }
  fd_ = fd;
  stop_ = false;
  // Set before the thread starts: if the device fails at once, Loop clears running_, and a later
  // store here would hide that.
  running_ = true;
  frames_ = 0;
  centiRate_ = 0;
  thread_ = std::thread(&CaptureThread::Loop, this, info.path);
  return true;
}

void CaptureThread::Stop() {
  if (!thread_.joinable()) return;
  // The flag goes up before the wake. The other way round, Loop could drain the wake, see no stop
  // and sleep in poll again.
  stop_ = true;
  source_->Wake();
  thread_.join();
}

void CaptureThread::Loop(std::string path) {
  const int fd = fd_;
  int64_t windowStart = 0;
  uint64_t windowFrames = 0;
  std::string failure;
  while (!stop_) {
    pollfd fds[2] = {{source_->wakeFd(), POLLIN, 0}, {fd, POLLIN, 0}};
    // A device with no buffer queued may report an error: wait for a buffer to come back.
    const nfds_t count = source_->queued() > 0 ? 2 : 1;
    // The timeout of one second also bounds how long a returned buffer waits when no wake was sent
    // for it.
    const int ready = seam_.poll(fds, count, 1000);
    if (ready < 0 && errno != EINTR) {
      failure = path + ": waiting for frames failed (" + std::strerror(errno) + ")";
      break;
    }
    // Reading resets the eventfd counter; left set, it would make every following poll return at
    // once.
    if (fds[0].revents & POLLIN) {
      uint64_t drained = 0;
      if (read(source_->wakeFd(), &drained, sizeof drained) < 0) {
      }  // another reader took it: fine
    }
    if (stop_) break;
    // Error and hang-up go to DQBUF as well, since its errno tells why the device stopped.
    if (count == 2 && (fds[1].revents & (POLLIN | POLLERR | POLLHUP))) {
      v4l2_buffer b{};
      b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      b.memory = V4L2_MEMORY_MMAP;
      if (Xioctl(seam_, fd, VIDIOC_DQBUF, &b) < 0) {
        const int e = errno;
        if (e == EAGAIN) continue;
        failure = e == ENODEV ? path + " is gone (the card was removed or its driver unloaded): capture from it stopped"
                              : path + ": dequeuing a frame failed (" + std::strerror(e) + "): capture from it stopped";
        break;
      }
      if (b.flags & V4L2_BUF_FLAG_ERROR) {
        // Its place is still kDriver and queued_ still counts it, so neither needs updating.
        Xioctl(seam_, fd, VIDIOC_QBUF, &b);  // a damaged frame: the buffer goes straight back
        continue;
      }
      const bool monotonic = (b.flags & V4L2_BUF_FLAG_TIMESTAMP_MASK) == V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
      // 12 s and 345678 us become 12345678000 ns. A stamp that is zero or from another clock is
      // replaced by the time of dequeuing.
      const int64_t ts = monotonic && (b.timestamp.tv_sec || b.timestamp.tv_usec)
                             ? static_cast<int64_t>(b.timestamp.tv_sec) * 1000000000 + b.timestamp.tv_usec * 1000
                             : zx_monotonic_ns();
      source_->Publish(b.index, ts, b.bytesused, b.field == V4L2_FIELD_BOTTOM ? zx::kFrameBottomField : 0);
      zx::FrameNotify notify = nullptr;
      const char* call = nullptr;
      while (source_->TakeRefused(&notify, &call))
        report_(zx::kLogError, ext::ModuleFileOf(reinterpret_cast<const void*>(notify)) + " called " + call +
                                   " from its frame notify on " + path +
                                   "'s capture thread, where no call into the frame source may be made: refused, "
                                   "and every later one, so that capture goes on");
      frames_.fetch_add(1, std::memory_order_relaxed);
      if (!windowStart) windowStart = ts;
      ++windowFrames;
      if (ts - windowStart >= 1000000000) {
        // Intervals are counted, not frames: 26 frames spanning exactly one second are 25
        // intervals, which gives 2500. The last frame then opens the next window, hence the
        // restart at 1.
        centiRate_ = static_cast<int32_t>((windowFrames - 1) * 100000000000LL / (ts - windowStart));
        windowStart = ts;
        windowFrames = 1;
      }
    }
    uint32_t returnable[VideoSource::kMaxBuffers];
    const uint32_t returned = source_->TakeReturnable(returnable);
    for (uint32_t r = 0; r < returned; ++r) {
      v4l2_buffer q{};
      q.index = returnable[r];
      q.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      q.memory = V4L2_MEMORY_MMAP;
      if (Xioctl(seam_, fd, VIDIOC_QBUF, &q) < 0 && errno == ENODEV) {
        failure = path + " is gone (the card was removed or its driver unloaded): capture from it stopped";
        // The break leaves only the inner loop; the flag ends the outer one.
        stop_ = true;
        break;
      }
    }
  }
  int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  // Must precede End, which may close the descriptor at once; fd is not to be used after that.
  Xioctl(seam_, fd, VIDIOC_STREAMOFF, &type);  // every buffer is dequeued; a gone device says ENODEV
  source_->End();
  running_ = false;
  // Reported last, so the callback already sees running() false. It runs on this thread and must
  // not call Stop, which would join the thread from itself.
  if (!failure.empty()) report_(zx::kLogError, failure);
}

}  // namespace zantrix::v4l2
