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

int64_t MonotonicNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

constexpr uint32_t kIndexBits = 8;
uint32_t Token(uint32_t generation, uint32_t index) { return (generation << kIndexBits) | index; }

}  // namespace

VideoSource::VideoSource() : wakeFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

VideoSource::~VideoSource() {
  for (Session* s : sessions_) Close(s);
  for (Subscriber& s : subs_)
    if (s.used && s.eventFd >= 0) close(s.eventFd);
  if (wakeFd_ >= 0) close(wakeFd_);
}

zx::HResult ZX_CALL VideoSource::QueryInterface(const zx::Guid* iid, void** out) {
  if (!out) return zx::E_FAIL;
  if (iid && (*iid == zx::IID_Unknown || *iid == zx::IID_FrameSource)) {
    *out = static_cast<zx::FrameSource*>(this);
    AddRef();
    return zx::S_OK;
  }
  *out = nullptr;
  return zx::E_NOINTERFACE;
}
uint32_t ZX_CALL VideoSource::AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
uint32_t ZX_CALL VideoSource::Release() {
  const uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

VideoSource::Subscriber* VideoSource::Sub(int32_t id) {
  if (id < 0) return nullptr;
  Subscriber& s = subs_[id % kMaxSubscribers];
  return s.used && s.id == id ? &s : nullptr;
}

bool VideoSource::RefuseInNotify(const char* call) {
  const int32_t s = notifying_.load(std::memory_order_acquire);
  if (s < 0 || notifyThread_.load(std::memory_order_relaxed) != std::this_thread::get_id()) return false;
  // This thread holds the lock: Publish runs the callback under it.
  if (!subs_[s].refusedCall) {
    subs_[s].refusedCall = call;
    refusalPending_.store(true, std::memory_order_relaxed);
  }
  return true;
}

bool VideoSource::TakeRefused(zx::FrameNotify* notify, const char** call) {
  if (!refusalPending_.load(std::memory_order_relaxed)) return false;
  std::lock_guard<std::mutex> hold(lock_);
  for (Subscriber& s : subs_) {
    if (!s.used || !s.refusedCall || s.refusalReported) continue;
    s.refusalReported = true;
    *notify = s.notify;
    *call = s.refusedCall;
    return true;
  }
  refusalPending_.store(false, std::memory_order_relaxed);
  return false;
}

zx::HResult ZX_CALL VideoSource::Subscribe(zx::FrameNotify notify, void* context, int32_t* subscriber,
                                           int32_t* eventFd) {
  if (RefuseInNotify("Subscribe")) return zx::kFrameInNotify;
  if (!subscriber) return zx::E_FAIL;
  std::lock_guard<std::mutex> hold(lock_);
  for (int32_t i = 0; i < kMaxSubscribers; ++i) {
    if (subs_[i].used) continue;
    Subscriber& s = subs_[i];
    s = Subscriber{};
    s.used = true;
    s.id = i + kMaxSubscribers * static_cast<int32_t>(uses_[i]++ % (INT32_MAX / kMaxSubscribers));
    s.notify = notify;
    s.context = context;
    s.eventFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    s.next = s.firstSeq = produced_ + 1;
    *subscriber = s.id;
    if (eventFd) *eventFd = s.eventFd;
    return zx::S_OK;
  }
  return zx::E_FAIL;
}

VideoSource::Session* VideoSource::SessionOf(uint32_t token) {
  const uint32_t generation = token >> kIndexBits;
  for (Session* s : sessions_)
    if (s->generation == generation) return s;
  return nullptr;
}

VideoSource::Session* VideoSource::Retire(Session* s) {
  if (!s || !s->ended || s->holds > 0) return nullptr;
  sessions_.erase(std::remove(sessions_.begin(), sessions_.end(), s), sessions_.end());
  return s;
}

void VideoSource::Close(Session* s) {
  for (Buffer& b : s->buffers)
    if (b.map.data) s->seam.munmap(b.map.data, b.map.length);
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

zx::HResult ZX_CALL VideoSource::Unsubscribe(int32_t id) {
  if (RefuseInNotify("Unsubscribe")) return zx::kFrameInNotify;
  int32_t given = 0;
  Session* closing[ZX_FRAME_HOLD_MAX] = {};
  {
    std::lock_guard<std::mutex> hold(lock_);
    Subscriber* sub = Sub(id);
    if (!sub) return zx::E_FAIL;
    for (uint32_t& h : sub->held) {
      if (!h) continue;
      if (Session* s = SessionOf(h - 1)) {
        --s->buffers[(h - 1) & ((1u << kIndexBits) - 1)].holders;
        --s->holds;
        closing[given] = Retire(s);
      }
      h = 0;
      ++given;
    }
    if (sub->eventFd >= 0) close(sub->eventFd);
    *sub = Subscriber{};
  }
  for (Session* s : closing)
    if (s) Close(s);
  Wake();
  while (given-- > 0) Release();  // each hold carried a reference
  return zx::S_OK;
}

zx::HResult VideoSource::Take(int32_t id, zx::Frame11* frame, bool newest) {
  if (RefuseInNotify(newest ? "NewestFrame" : "NextFrame")) return zx::kFrameInNotify;
  if (!frame) return zx::E_FAIL;
  std::lock_guard<std::mutex> hold(lock_);
  Subscriber* sub = Sub(id);
  int free = -1;
  for (int h = 0; sub && h < ZX_FRAME_HOLD_MAX && free < 0; ++h)
    if (!sub->held[h]) free = h;
  if (free < 0) return zx::E_FAIL;
  if (!live_) return zx::kFrameNone;
  int best = -1;
  for (size_t i = 0; i < live_->buffers.size(); ++i) {
    const Buffer& b = live_->buffers[i];
    if (b.state != State::kPublished || b.sequence < sub->next) continue;
    if (best < 0 || (newest ? b.sequence > live_->buffers[best].sequence : b.sequence < live_->buffers[best].sequence))
      best = static_cast<int>(i);
  }
  if (best < 0) return zx::kFrameNone;
  Buffer& b = live_->buffers[best];
  if (!newest) sub->lost += b.sequence - sub->next;
  sub->next = b.sequence + 1;
  ++sub->taken;
  ++b.holders;
  ++live_->holds;
  const uint32_t token = Token(live_->generation, static_cast<uint32_t>(best));
  sub->held[free] = token + 1;
  frame->sequence = b.sequence;
  frame->timestampNs = b.timestampNs;
  frame->data = b.map.data;
  frame->size = b.bytes;
  frame->stride = live_->stride;
  frame->token = token;
  frame->reserved = 0;
  AddRef();
  return zx::S_OK;
}

zx::HResult ZX_CALL VideoSource::NextFrame(int32_t id, zx::Frame11* frame) { return Take(id, frame, false); }
zx::HResult ZX_CALL VideoSource::NewestFrame(int32_t id, zx::Frame11* frame) { return Take(id, frame, true); }

zx::HResult ZX_CALL VideoSource::ReleaseFrame(int32_t id, const zx::Frame11* frame) {
  if (RefuseInNotify("ReleaseFrame")) return zx::kFrameInNotify;
  if (!frame) return zx::E_FAIL;
  Session* closing = nullptr;
  bool wake = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    Subscriber* sub = Sub(id);
    bool found = false;
    for (int h = 0; sub && h < ZX_FRAME_HOLD_MAX && !found; ++h)
      if (sub->held[h] && sub->held[h] == frame->token + 1) {  // a token of ~0 is no hold
        sub->held[h] = 0;
        found = true;
      }
    if (!found) return zx::E_FAIL;
    if (Session* s = SessionOf(frame->token)) {
      Buffer& b = s->buffers[frame->token & ((1u << kIndexBits) - 1)];
      --b.holders;
      --s->holds;
      if (s->ended && b.holders == 0) b.state = State::kIdle;
      closing = Retire(s);
      // A capture thread that has no buffer left with the driver waits for this one.
      wake = s == live_ && b.holders == 0 && QueuedLocked() == 0;
    }
  }
  if (closing) Close(closing);
  if (wake) Wake();
  Release();
  return zx::S_OK;
}

zx::HResult ZX_CALL VideoSource::GetStats(int32_t id, zx::FrameStats* stats) {
  if (RefuseInNotify("GetStats")) return zx::kFrameInNotify;
  if (!stats) return zx::E_FAIL;
  std::lock_guard<std::mutex> hold(lock_);
  Subscriber* sub = Sub(id);
  if (!sub) return zx::E_FAIL;
  // Frames requeued before this subscriber took them are lost too.
  uint64_t oldest = 0;
  for (size_t i = 0; live_ && i < live_->buffers.size(); ++i) {
    const Buffer& b = live_->buffers[i];
    if (b.state == State::kPublished && b.sequence >= sub->next && (!oldest || b.sequence < oldest))
      oldest = b.sequence;
  }
  if (!oldest) oldest = produced_ + 1;
  stats->produced = produced_ + 1 - sub->firstSeq;
  stats->taken = sub->taken;
  stats->lost = sub->lost + (oldest > sub->next ? oldest - sub->next : 0);
  return zx::S_OK;
}

void VideoSource::Begin(const ZxV4l2Seam& seam, int fd, const std::vector<Mapping>& buffers, int32_t stride) {
  auto* s = new Session;
  s->seam = seam;
  s->fd = fd;
  s->stride = stride;
  s->buffers.resize(buffers.size());
  for (size_t i = 0; i < buffers.size(); ++i) s->buffers[i].map = buffers[i];
  std::lock_guard<std::mutex> hold(lock_);
  s->generation = ++generation_ & ((1u << (32 - kIndexBits)) - 1);
  sessions_.push_back(s);
  live_ = s;
}

void VideoSource::Publish(uint32_t index, int64_t timestampNs, uint32_t bytes) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!live_ || index >= live_->buffers.size()) return;
  Buffer& b = live_->buffers[index];
  b.state = State::kPublished;
  b.sequence = ++produced_;
  b.timestampNs = timestampNs;
  b.bytes = std::min<uint32_t>(bytes, static_cast<uint32_t>(b.map.length));
  // Under the lock, so that no wake reaches a subscriber that has just unsubscribed.
  for (Subscriber& s : subs_) {
    if (!s.used) continue;
    if (s.eventFd >= 0) {
      const uint64_t one = 1;
      if (write(s.eventFd, &one, sizeof one) < 0) {
      }  // a full counter still wakes
    }
    if (s.notify) {
      notifyThread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
      notifying_.store(static_cast<int32_t>(&s - subs_), std::memory_order_release);
      s.notify(s.context, b.sequence);
      notifying_.store(-1, std::memory_order_release);
    }
  }
}

std::vector<uint32_t> VideoSource::TakeReturnable() {
  std::vector<uint32_t> out;
  std::lock_guard<std::mutex> hold(lock_);
  if (!live_) return out;
  std::vector<uint32_t> free;
  int32_t held = 0;
  for (uint32_t i = 0; i < live_->buffers.size(); ++i) {
    const Buffer& b = live_->buffers[i];
    held += b.holders > 0;
    if (b.state == State::kPublished && b.holders == 0) free.push_back(i);
  }
  // Two buffers stay with the driver where the holds leave room: frames go on however many
  // subscribers hold.
  const int32_t room = static_cast<int32_t>(live_->buffers.size()) - held - 2;
  const uint32_t keep = static_cast<uint32_t>(
      std::clamp<int32_t>(static_cast<int32_t>(KeepFor(live_->buffers.size())), 0, std::max(room, 0)));
  if (free.size() <= keep) return out;
  std::sort(free.begin(), free.end(),
            [&](uint32_t a, uint32_t b) { return live_->buffers[a].sequence < live_->buffers[b].sequence; });
  free.resize(free.size() - keep);  // the oldest go back
  for (uint32_t i : free) live_->buffers[i].state = State::kQueued;
  return free;
}

int VideoSource::queued() const {
  std::lock_guard<std::mutex> hold(lock_);
  return QueuedLocked();
}

int VideoSource::QueuedLocked() const {
  int n = 0;
  if (live_)
    for (const Buffer& b : live_->buffers) n += b.state == State::kQueued;
  return n;
}

void VideoSource::End() {
  Session* closing = nullptr;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!live_) return;
    live_->ended = true;
    for (Buffer& b : live_->buffers)
      if (b.holders == 0) b.state = State::kIdle;
    closing = Retire(live_);
    live_ = nullptr;
  }
  if (closing) Close(closing);
}

void VideoSource::Wake() const {
  const uint64_t one = 1;
  if (wakeFd_ >= 0 && write(wakeFd_, &one, sizeof one) < 0) {
  }  // a full counter still wakes
}

CaptureThread::CaptureThread(const ZxV4l2Seam& seam, VideoSource* source, Report report)
    : seam_(seam), source_(source), report_(std::move(report)) {}

bool CaptureThread::Start(const DeviceInfo& known, const Request& request, Negotiated* negotiated) {
  Stop();
  std::string error;
  DeviceInfo info;
  const int fd = OpenDevice(seam_, known.path, &info, &error);
  if (fd < 0) {
    report_(zx::kLogError, error);
    return false;
  }
  std::vector<VideoSource::Mapping> maps;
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
  req.count = static_cast<uint32_t>(std::clamp<int32_t>(request.buffers, 2, VideoSource::kMaxBuffers));
  req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  req.memory = V4L2_MEMORY_MMAP;
  if (Xioctl(seam_, fd, VIDIOC_REQBUFS, &req) < 0) {
    const int e = errno;
    return fail(e == EBUSY ? Busy(info.path)
                           : info.path + " gives no memory-mapped buffers (" + std::strerror(e) + ")");
  }
  if (req.count < 2 || req.count > VideoSource::kMaxBuffers)
    return fail(info.path + " gives " + std::to_string(req.count) + " buffer(s); capture needs 2 to 32");
  for (uint32_t i = 0; i < req.count; ++i) {
    v4l2_buffer b{};
    b.index = i;
    b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b.memory = V4L2_MEMORY_MMAP;
    if (Xioctl(seam_, fd, VIDIOC_QUERYBUF, &b) < 0)
      return fail(info.path + ": buffer query failed (" + std::strerror(errno) + ")");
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
  source_->Begin(seam_, fd, maps, negotiated->stride);
  fd_ = fd;
  stop_ = false;
  running_ = true;
  frames_ = 0;
  centiRate_ = 0;
  thread_ = std::thread(&CaptureThread::Loop, this, info.path);
  return true;
}

void CaptureThread::Stop() {
  if (!thread_.joinable()) return;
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
    const int ready = seam_.poll(fds, count, 1000);
    if (ready < 0 && errno != EINTR) {
      failure = path + ": waiting for frames failed (" + std::strerror(errno) + ")";
      break;
    }
    if (fds[0].revents & POLLIN) {
      uint64_t drained = 0;
      if (read(source_->wakeFd(), &drained, sizeof drained) < 0) {
      }  // another reader took it: fine
    }
    if (stop_) break;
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
        Xioctl(seam_, fd, VIDIOC_QBUF, &b);  // a damaged frame: the buffer goes straight back
        continue;
      }
      const bool monotonic = (b.flags & V4L2_BUF_FLAG_TIMESTAMP_MASK) == V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
      const int64_t ts = monotonic && (b.timestamp.tv_sec || b.timestamp.tv_usec)
                             ? static_cast<int64_t>(b.timestamp.tv_sec) * 1000000000 + b.timestamp.tv_usec * 1000
                             : MonotonicNs();
      source_->Publish(b.index, ts, b.bytesused);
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
        centiRate_ = static_cast<int32_t>((windowFrames - 1) * 100000000000LL / (ts - windowStart));
        windowStart = ts;
        windowFrames = 1;
      }
    }
    for (uint32_t index : source_->TakeReturnable()) {
      v4l2_buffer q{};
      q.index = index;
      q.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      q.memory = V4L2_MEMORY_MMAP;
      if (Xioctl(seam_, fd, VIDIOC_QBUF, &q) < 0 && errno == ENODEV) {
        failure = path + " is gone (the card was removed or its driver unloaded): capture from it stopped";
        stop_ = true;
        break;
      }
    }
  }
  int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  Xioctl(seam_, fd, VIDIOC_STREAMOFF, &type);  // every buffer is dequeued; a gone device says ENODEV
  source_->End();
  running_ = false;
  if (!failure.empty()) report_(zx::kLogError, failure);
}

}  // namespace zantrix::v4l2
