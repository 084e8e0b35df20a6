/*
 * Simulates V4L2 capture devices in memory, so that code calling through a table of open, ioctl,
 * mmap, munmap, poll and close functions runs without hardware. The seam functions pass each call
 * to one process-wide object, which finds the device through the file number and answers under a
 * single mutex. REQBUFS makes a file the owner of the buffers; QBUF and STREAMON then let frames
 * be filled, either at once or by a producer thread per device, and DQBUF hands them out in the
 * order they were filled. Each finished frame also rings the owner's eventfd, which is what wakes
 * a poll. Tests add devices and read the counters through FakeDevices, and Clear resets it all
 * between them.
 */
#include "fake_v4l2.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace zantrix::v4l2_test {

namespace {

// REQBUFS grants at most 16 buffers, so the largest offset is 15 * 16777216 = 251658240, which
// fits the 32-bit m.offset. Mmap divides by the step to get the index back.
constexpr uint32_t kOffsetStep = 1u << 24;  // m.offset of buffer i: i * step

struct Standard {
  v4l2_std_id id;
  const char* name;
  uint32_t periodNum, periodDen;
};
constexpr Standard kStandards[] = {
    {V4L2_STD_PAL, "PAL", 1, 25}, {V4L2_STD_NTSC, "NTSC", 1001, 30000}, {V4L2_STD_SECAM, "SECAM", 1, 25}};

// A buffer goes from kDequeued to kQueued by QBUF, to kDone by Fill and back to kDequeued by
// DQBUF; STREAMOFF returns it to kDequeued from either other state.
enum class BufState { kDequeued, kQueued, kDone };
struct Buf {
  void* memory = nullptr;
  size_t length = 0;
  BufState state = BufState::kDequeued;
  // Counts Mmap calls not yet matched by Munmap. While it is above zero, REQBUFS refuses to
  // replace the buffers and Close leaves the memory in place.
  int maps = 0;
  uint32_t bytesused = 0, sequence = 0;
  timeval timestamp{};
};

struct Device;
struct File {
  int fd = -1;
  Device* device = nullptr;
};

struct Device {
  std::string path;
  FakeBehaviour b;
  bool gone = false;
  // -1 while nobody owns the queue. REQBUFS with a count sets it; REQBUFS with count 0 and the
  // owner's Close clear it.
  int owner = -1;  // the fd whose buffers these are
  bool streaming = false;
  int streamOns = 0;
  uint32_t input = 0;
  v4l2_std_id std = V4L2_STD_PAL;
  v4l2_pix_format pix{};
  std::vector<Buf> bufs;
  // Indices into bufs of the kDone buffers, oldest first. It must be cleared whenever bufs is, or
  // DQBUF would index buffers that no longer exist.
  std::deque<uint32_t> done;
  // Counts filled frames over the device's whole life. STREAMOFF does not reset it, so sequence
  // numbers run on after a restart.
  uint64_t frames = 0;
  std::thread producer;
  bool stopProducer = false;
};

// Derives the layout from width, height and pixel format. For 720 x 576, YUYV gives 1440 bytes a
// line and 829440 in all; NV12 gives 720 a line and 720 * 576 * 3 / 2 = 622080.
void PixFor(v4l2_pix_format& p) {
  const bool planar = p.pixelformat == V4L2_PIX_FMT_NV12 || p.pixelformat == V4L2_PIX_FMT_YUV420;
  p.bytesperline = planar ? p.width : p.width * 2;
  p.sizeimage = planar ? p.bytesperline * p.height * 3 / 2 : p.bytesperline * p.height;
  p.field = V4L2_FIELD_INTERLACED;
  p.colorspace = V4L2_COLORSPACE_SMPTE170M;
}

class Fake {
 public:
  // Guards the devices, files and counters. It is not recursive: WakeOwner, Fill, Gone and
  // FreeBuffers expect the caller to hold it and must not take it themselves.
  std::mutex lock;
  std::condition_variable tick;
  std::map<std::string, std::unique_ptr<Device>> devices;
  // Each File points into a Device owned by the devices map, so entries here have to go before
  // their device does.
  std::map<int, File> files;
  int mappings = 0, ruleBreaks = 0;

  // Adds one to the eventfd's counter, which makes the descriptor readable. A failed write can be
  // ignored when the counter is full, since the descriptor is readable already.
  static void Ring(int fd) {
    const uint64_t one = 1;
    if (write(fd, &one, sizeof one) < 0) {
    }
  }
  // One read resets the eventfd's counter to zero however many times it was rung, so call it only
  // when no finished frame is waiting. On a counter of zero the nonblocking read fails at once,
  // which is harmless.
  static void Drain(int fd) {
    uint64_t n = 0;
    if (read(fd, &n, sizeof n) < 0) {
    }
  }
  // Rings each file open on the device, not just the owner's, so that a poll on any of them
  // notices the removal.
  void WakeOwner(Device& d) {
    for (auto& [fd, f] : files)
      if (f.device == &d) Ring(fd);
  }

  // Under the lock: the first queued buffer filled and done.
  bool Fill(Device& d) {
    // Picks the lowest queued index, not the one queued longest: with buffer 2 queued before
    // buffer 0, buffer 0 is filled first.
    for (uint32_t i = 0; i < d.bufs.size(); ++i) {
      Buf& buf = d.bufs[i];
      if (buf.state != BufState::kQueued) continue;
      // Counted only once a queued buffer is found, so a frame lost for want of a buffer leaves no
      // gap in the sequence. The first frame writes 1 into the buffer but has sequence 0.
      ++d.frames;
      if (d.b.fill) std::memcpy(buf.memory, &d.frames, sizeof d.frames);
      buf.state = BufState::kDone;
      buf.bytesused = d.pix.sizeimage;
      buf.sequence = static_cast<uint32_t>(d.frames - 1);
      timespec t{};
      clock_gettime(CLOCK_MONOTONIC, &t);
      buf.timestamp = {t.tv_sec, t.tv_nsec / 1000};
      d.done.push_back(i);
      if (d.owner >= 0) Ring(d.owner);
      // With removeAfterFrames at 15, the 15th frame is still filled and queued as done, then the
      // device goes. Ioctl answers ENODEV from then on, so finished frames not yet taken cannot be
      // dequeued.
      if (d.b.removeAfterFrames && d.frames >= d.b.removeAfterFrames) Gone(d);
      return true;
    }
    return false;
  }

  // May run on the producer thread itself through Fill, so it only sets the stop flag and cannot
  // join. The join is left to the owner's Close or to Clear, as STREAMOFF no longer gets past the
  // ENODEV check.
  void Gone(Device& d) {
    d.gone = true;
    d.streaming = false;
    d.stopProducer = true;
    tick.notify_all();
    WakeOwner(d);
  }

  void Produce(Device* d) {
    std::unique_lock<std::mutex> hold(lock);
    auto next = std::chrono::steady_clock::now();
    while (!d->stopProducer) {
      // Advancing from the previous deadline rather than from the current time keeps the average
      // rate: at 10000 microseconds a late wake-up is made up by a shorter next wait.
      next += std::chrono::microseconds(d->b.frameIntervalUs);
      tick.wait_until(hold, next, [&] { return d->stopProducer; });
      if (d->stopProducer) break;
      Fill(*d);  // no buffer queued: the frame is lost, as a driver loses it
    }
  }

  // The lock has to be released for the join, because Produce needs it to wake and see the flag;
  // joining while holding it would deadlock. Moving the thread out first means another caller
  // arriving meanwhile finds nothing to join. Callers should not rely on state they read before
  // this call.
  void StopProducer(Device& d, std::unique_lock<std::mutex>& hold) {
    d.stopProducer = true;
    tick.notify_all();
    if (d.producer.joinable()) {
      std::thread t = std::move(d.producer);
      hold.unlock();
      t.join();
      hold.lock();
    }
  }

  void FreeBuffers(Device& d) {
    for (Buf& b : d.bufs) munmap(b.memory, b.length);
    d.bufs.clear();
    d.done.clear();
  }

  int Open(const char* path, int flags) {
    std::lock_guard<std::mutex> hold(lock);
    auto it = devices.find(path);
    if (it == devices.end() || it->second->gone) return errno = ENOENT, -1;
    Device& d = *it->second;
    if (d.b.openErrno) return errno = d.b.openErrno, -1;
    // The open still succeeds; the break is only counted, for the test to check.
    if (!(flags & O_NONBLOCK)) ++ruleBreaks;  // a capture thread must not block in DQBUF
    // A real descriptor gives the file a number unique in the process and something the system's
    // poll can wait on.
    const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    files[fd] = {fd, &d};
    return fd;
  }

  int Close(int fd) {
    std::unique_lock<std::mutex> hold(lock);
    auto it = files.find(fd);
    if (it == files.end()) return errno = EBADF, -1;
    Device* d = it->second.device;
    // Erased before StopProducer lets go of the lock, so other calls on this file get EBADF
    // meanwhile. The descriptor itself is closed last, because its number must not be reused while
    // the device still names it as owner.
    files.erase(it);
    if (d->owner == fd) {
      d->streaming = false;
      StopProducer(*d, hold);
      bool mapped = false;
      for (Buf& b : d->bufs) mapped |= b.maps > 0;
      if (!mapped) FreeBuffers(*d);  // else the mappings keep them, as the kernel does
      d->owner = -1;
    }
    ::close(fd);
    return 0;
  }

  // Hands out the buffer's own memory and counts the mapping, so mapping a buffer twice gives the
  // same address. An offset of 33554432 means buffer 2; one that is not a multiple of the step is
  // refused.
  void* Mmap(size_t length, int fd, off_t offset) {
    std::lock_guard<std::mutex> hold(lock);
    auto it = files.find(fd);
    if (it == files.end()) return errno = EBADF, MAP_FAILED;
    Device& d = *it->second.device;
    if (d.gone) return errno = ENODEV, MAP_FAILED;
    const uint32_t index = static_cast<uint32_t>(offset / kOffsetStep);
    if (d.owner != fd || offset % kOffsetStep || index >= d.bufs.size() || length > d.bufs[index].length)
      return errno = EINVAL, MAP_FAILED;
    ++d.bufs[index].maps;
    ++mappings;
    return d.bufs[index].memory;
  }

  // Only lowers the counts; the memory itself is released by FreeBuffers. The address must be the
  // start of a buffer, and the length is ignored.
  int Munmap(void* address, size_t) {
    std::lock_guard<std::mutex> hold(lock);
    for (auto& [path, d] : devices)
      for (Buf& b : d->bufs)
        if (b.memory == address && b.maps > 0) {
          --b.maps;
          --mappings;
          return 0;
        }
    return errno = EINVAL, -1;
  }

  int Poll(pollfd* fds, nfds_t count, int timeoutMs) {
    // A negative timeout, which means forever to poll, becomes 1 << 30 milliseconds, about 12
    // days.
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 1 << 30 : timeoutMs);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      // Waits on all descriptors together. For the fake's files the result is replaced below from
      // the device's state; other descriptors keep what the system reported.
      const int r = ::poll(fds, count, static_cast<int>(std::max<int64_t>(0, left.count())));
      if (r < 0) return r;
      int ready = 0;
      {
        std::lock_guard<std::mutex> hold(lock);
        for (nfds_t i = 0; i < count; ++i) {
          auto it = files.find(fds[i].fd);
          if (it != files.end()) {
            Device& d = *it->second.device;
            fds[i].revents = 0;
            if (d.gone)
              fds[i].revents = POLLERR | POLLHUP;
            else if (d.owner == fds[i].fd && !d.done.empty())
              fds[i].revents = POLLIN;
            else
              Drain(fds[i].fd);  // rung for a frame already taken
          }
          ready += fds[i].revents != 0;
        }
      }
      // A wake-up that left nothing ready goes round again with the time that remains, instead of
      // returning 0 early.
      if (ready || std::chrono::steady_clock::now() >= until) return ready;
    }
  }

  int Ioctl(int fd, unsigned long request, void* arg) {
    std::unique_lock<std::mutex> hold(lock);
    auto it = files.find(fd);
    if (it == files.end()) return errno = EBADF, -1;
    Device& d = *it->second.device;
    if (d.gone) return errno = ENODEV, -1;
    // True when another file of this process owns the buffers, or when the behaviour pretends that
    // another program does.
    const bool otherOwns = d.b.heldElsewhere || (d.owner >= 0 && d.owner != fd);
    switch (request) {
      case VIDIOC_QUERYCAP: {
        auto* c = static_cast<v4l2_capability*>(arg);
        *c = {};
        // The structure was zeroed and at most size - 1 bytes are copied, so a long name is cut
        // short but still ends in a null.
        std::strncpy(reinterpret_cast<char*>(c->driver), d.b.driver.c_str(), sizeof c->driver - 1);
        std::strncpy(reinterpret_cast<char*>(c->card), d.b.card.c_str(), sizeof c->card - 1);
        std::strncpy(reinterpret_cast<char*>(c->bus_info), d.b.busInfo.c_str(), sizeof c->bus_info - 1);
        c->device_caps = d.b.caps;
        c->capabilities = d.b.caps | V4L2_CAP_DEVICE_CAPS;
        return 0;
      }
      case VIDIOC_ENUMINPUT: {
        auto* in = static_cast<v4l2_input*>(arg);
        if (in->index >= d.b.inputs.size()) return errno = EINVAL, -1;
        // Saved because clearing the structure would also wipe the index the caller asked for.
        const uint32_t index = in->index;
        *in = {};
        in->index = index;
        std::strncpy(reinterpret_cast<char*>(in->name), d.b.inputs[index].c_str(), sizeof in->name - 1);
        in->type = V4L2_INPUT_TYPE_CAMERA;
        in->std = d.b.standards ? V4L2_STD_ALL : 0;
        return 0;
      }
      case VIDIOC_G_INPUT: *static_cast<int*>(arg) = static_cast<int>(d.input); return 0;
      case VIDIOC_S_INPUT: {
        const int i = *static_cast<int*>(arg);
        if (i < 0 || static_cast<size_t>(i) >= d.b.inputs.size()) return errno = EINVAL, -1;
        if (otherOwns) return errno = EBUSY, -1;
        d.input = static_cast<uint32_t>(i);
        return 0;
      }
      case VIDIOC_ENUMSTD: {
        auto* s = static_cast<v4l2_standard*>(arg);
        // EINVAL past the last entry ends the caller's enumeration, while ENODATA says the input
        // has no standards at all.
        if (!d.b.standards || s->index >= std::size(kStandards)) return errno = d.b.standards ? EINVAL : ENODATA, -1;
        const Standard& k = kStandards[s->index];
        const uint32_t index = s->index;
        *s = {};
        s->index = index;
        s->id = k.id;
        std::strncpy(reinterpret_cast<char*>(s->name), k.name, sizeof s->name - 1);
        s->frameperiod = {k.periodNum, k.periodDen};
        s->framelines = k.periodDen == 25 ? 625 : 525;
        return 0;
      }
      case VIDIOC_G_STD:
        if (!d.b.standards) return errno = ENODATA, -1;
        *static_cast<v4l2_std_id*>(arg) = d.std;
        return 0;
      case VIDIOC_S_STD: {
        if (!d.b.standards) return errno = ENODATA, -1;
        const v4l2_std_id id = *static_cast<v4l2_std_id*>(arg);
        // The first entry sharing a bit wins, and its full id is stored. V4L2_STD_ALL therefore
        // selects PAL, and a single PAL variant is widened to V4L2_STD_PAL. G_PARM's exact
        // comparison works because only ids from the table are stored.
        for (const Standard& k : kStandards)
          if (id & k.id) {
            if (d.streaming || otherOwns) return errno = EBUSY, -1;
            d.std = k.id;
            return 0;
          }
        return errno = EINVAL, -1;
      }
      case VIDIOC_ENUM_FMT: {
        auto* f = static_cast<v4l2_fmtdesc*>(arg);
        if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || f->index >= d.b.formats.size()) return errno = EINVAL, -1;
        f->pixelformat = d.b.formats[f->index];
        std::snprintf(reinterpret_cast<char*>(f->description), sizeof f->description, "format %u", f->index);
        return 0;
      }
      case VIDIOC_G_FMT: {
        auto* f = static_cast<v4l2_format*>(arg);
        if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return errno = EINVAL, -1;
        f->fmt.pix = d.pix;
        return 0;
      }
      case VIDIOC_S_FMT:
      case VIDIOC_TRY_FMT: {
        auto* f = static_cast<v4l2_format*>(arg);
        if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return errno = EINVAL, -1;
        v4l2_pix_format p = f->fmt.pix;
        // Checked before the substitution below, so a format listed in both formats and
        // refusedFormats is still refused.
        if (std::find(d.b.refusedFormats.begin(), d.b.refusedFormats.end(), p.pixelformat) != d.b.refusedFormats.end())
          return errno = EINVAL, -1;
        if (std::find(d.b.formats.begin(), d.b.formats.end(), p.pixelformat) == d.b.formats.end())
          p.pixelformat = d.b.formats.front();
        // Sizes the hardware scales to: 16-pixel steps, even line counts.
        p.width = std::clamp<uint32_t>(p.width, 48, d.b.maxWidth) & ~15u;
        // Limits come first, then rounding down: a request for 360 x 289 becomes 352 x 288.
        p.height = std::clamp<uint32_t>(p.height, 32, d.b.maxHeight) & ~1u;
        PixFor(p);
        f->fmt.pix = p;
        if (request == VIDIOC_TRY_FMT) return 0;
        // The format must not change while buffers exist, since their length was computed from it
        // and Fill reports its sizeimage as bytesused.
        if (otherOwns || !d.bufs.empty()) return errno = EBUSY, -1;
        d.pix = p;
        return 0;
      }
      case VIDIOC_G_PARM: {
        auto* p = static_cast<v4l2_streamparm*>(arg);
        if (p->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return errno = EINVAL, -1;
        p->parm.capture = {};
        for (const Standard& k : kStandards)
          if (d.std == k.id) p->parm.capture.timeperframe = {k.periodNum, k.periodDen};
        return 0;
      }
      case VIDIOC_REQBUFS: {
        auto* r = static_cast<v4l2_requestbuffers*>(arg);
        if (r->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || r->memory != V4L2_MEMORY_MMAP) return errno = EINVAL, -1;
        if (otherOwns || d.streaming) return errno = EBUSY, -1;
        for (const Buf& b : d.bufs)
          if (b.maps > 0) return errno = EBUSY, -1;
        // Reached only with no buffer mapped, as this unmaps their memory for real. A count of 0
        // stops after this, which is how a program gives up the queue.
        FreeBuffers(d);
        d.owner = -1;
        if (r->count == 0) return 0;
        r->count = std::clamp<uint32_t>(r->count, 2, 16);
        // Rounds up to a multiple of 4096: 829440 bytes for a 720 x 576 YUYV frame become 831488.
        const size_t length = (d.pix.sizeimage + 4095) & ~size_t{4095};
        for (uint32_t i = 0; i < r->count; ++i) {
          Buf b;
          b.length = length;
          b.memory = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
          d.bufs.push_back(b);
        }
        d.owner = fd;
        return 0;
      }
      case VIDIOC_QUERYBUF:
      case VIDIOC_QBUF:
      case VIDIOC_DQBUF: {
        auto* b = static_cast<v4l2_buffer*>(arg);
        if (b->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || b->memory != V4L2_MEMORY_MMAP || d.owner != fd)
          return errno = d.owner != fd && d.owner >= 0 ? EBUSY : EINVAL, -1;
        if (request == VIDIOC_DQBUF) {
          if (!d.streaming) {
            ++ruleBreaks;
            return errno = EINVAL, -1;
          }
          if (d.done.empty()) {
            Drain(fd);
            return errno = EAGAIN, -1;
          }
          const uint32_t i = d.done.front();
          d.done.pop_front();
          // The eventfd is drained only with the last finished frame. Doing it after the first of
          // two would erase the ring for the second, and a poll could sleep while a frame waits.
          if (d.done.empty()) Drain(fd);
          Buf& buf = d.bufs[i];
          buf.state = BufState::kDequeued;
          b->index = i;
          b->bytesused = buf.bytesused;
          b->sequence = buf.sequence;
          b->timestamp = buf.timestamp;
          b->flags = V4L2_BUF_FLAG_MAPPED | V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
          b->field = V4L2_FIELD_INTERLACED;
          b->length = static_cast<uint32_t>(buf.length);
          b->m.offset = i * kOffsetStep;
          return 0;
        }
        if (b->index >= d.bufs.size()) return errno = EINVAL, -1;
        Buf& buf = d.bufs[b->index];
        b->length = static_cast<uint32_t>(buf.length);
        b->m.offset = b->index * kOffsetStep;
        if (request == VIDIOC_QUERYBUF) return 0;
        if (buf.state != BufState::kDequeued) {
          ++ruleBreaks;  // the driver holds it already
          return errno = EINVAL, -1;
        }
        buf.state = BufState::kQueued;
        // Without a producer thread, queuing is what makes the next frame.
        if (d.streaming && d.b.frameIntervalUs == 0) Fill(d);
        return 0;
      }
      case VIDIOC_STREAMON: {
        if (otherOwns || d.owner != fd) return errno = EBUSY, -1;
        if (d.streaming) return 0;
        d.streaming = true;
        ++d.streamOns;
        // Must be cleared before the thread starts, or Produce would leave its loop at once
        // because of an earlier stop.
        d.stopProducer = false;
        if (d.b.frameIntervalUs == 0) {
          // Fills what was queued before streaming began; buffers queued later are filled by QBUF.
          while (Fill(d)) {
          }
        } else {
          d.producer = std::thread(&Fake::Produce, this, &d);
        }
        return 0;
      }
      case VIDIOC_STREAMOFF: {
        if (d.owner != fd) return errno = EBUSY, -1;
        d.streaming = false;
        // The producer is joined before the buffers are reset, so no frame can be finished after
        // the queue has been emptied.
        StopProducer(d, hold);
        // Every buffer back to the program, done or not.
        for (Buf& buf : d.bufs) buf.state = BufState::kDequeued;
        d.done.clear();
        Drain(fd);
        return 0;
      }
      default: return errno = ENOTTY, -1;
    }
  }
};

Fake& TheFake() {
  static Fake* fake = new Fake;  // outlives the tests' static destructors and any late close
  return *fake;
}

int SeamOpen(const char* path, int flags) { return TheFake().Open(path, flags); }
int SeamIoctl(int fd, unsigned long request, void* arg) { return TheFake().Ioctl(fd, request, arg); }
// Keeps mmap's parameter order, but the address hint, protection and flags are dropped.
void* SeamMmap(void*, size_t length, int, int, int fd, off_t offset) { return TheFake().Mmap(length, fd, offset); }
int SeamMunmap(void* address, size_t length) { return TheFake().Munmap(address, length); }
int SeamPoll(pollfd* fds, nfds_t count, int timeoutMs) { return TheFake().Poll(fds, count, timeoutMs); }
int SeamClose(int fd) { return TheFake().Close(fd); }
// Filled by position, so the order has to follow the members of ZxV4l2Seam.
const ZxV4l2Seam kSeam = {SeamOpen, SeamIoctl, SeamMmap, SeamMunmap, SeamPoll, SeamClose};

}  // namespace

FakeDevices& FakeDevices::Get() {
  static FakeDevices devices;
  return devices;
}
const ZxV4l2Seam& FakeDevices::Seam() { return kSeam; }

// The behaviour needs at least one format, since the first becomes the current one. Adding a path
// again destroys the old Device, so no file may be open on it and its producer must have been
// joined.
void FakeDevices::Add(const std::string& path, const FakeBehaviour& behaviour) {
  Fake& f = TheFake();
  std::lock_guard<std::mutex> hold(f.lock);
  auto d = std::make_unique<Device>();
  d->path = path;
  d->b = behaviour;
  d->pix.width = std::min<uint32_t>(720, behaviour.maxWidth);
  d->pix.height = std::min<uint32_t>(576, behaviour.maxHeight);
  d->pix.pixelformat = behaviour.formats.front();
  PixFor(d->pix);
  f.devices[path] = std::move(d);
}

void FakeDevices::Clear() {
  Fake& f = TheFake();
  std::unique_lock<std::mutex> hold(f.lock);
  // Producers stop first because they write to the buffers and ring the descriptors released
  // below. Pointers from earlier Mmap calls are invalid after this.
  for (auto& [path, d] : f.devices) f.StopProducer(*d, hold);
  for (auto& [fd, file] : f.files) ::close(fd);
  f.files.clear();
  for (auto& [path, d] : f.devices) f.FreeBuffers(*d);
  f.devices.clear();
  f.mappings = f.ruleBreaks = 0;
}

int FakeDevices::openFiles() const {
  std::lock_guard<std::mutex> hold(TheFake().lock);
  return static_cast<int>(TheFake().files.size());
}
int FakeDevices::mappings() const {
  std::lock_guard<std::mutex> hold(TheFake().lock);
  return TheFake().mappings;
}
int FakeDevices::ruleBreaks() const {
  std::lock_guard<std::mutex> hold(TheFake().lock);
  return TheFake().ruleBreaks;
}
// A path that was never added, or was cleared, reads as 0 rather than as an error.
int FakeDevices::streamOns(const std::string& path) const {
  std::lock_guard<std::mutex> hold(TheFake().lock);
  auto it = TheFake().devices.find(path);
  return it == TheFake().devices.end() ? 0 : it->second->streamOns;
}
uint64_t FakeDevices::frames(const std::string& path) const {
  std::lock_guard<std::mutex> hold(TheFake().lock);
  auto it = TheFake().devices.find(path);
  return it == TheFake().devices.end() ? 0 : it->second->frames;
}
bool FakeDevices::streaming(const std::string& path) const {
  std::lock_guard<std::mutex> hold(TheFake().lock);
  auto it = TheFake().devices.find(path);
  return it != TheFake().devices.end() && it->second->streaming;
}

void AddVideoNode(const test::SysfsTree& tree, const std::string& pci, const std::string& node) {
  namespace fs = std::filesystem;
  const std::string own = tree.DeviceFolder(pci) + "/video4linux/" + node;
  fs::create_directories(own);
  // Resolved from the node's own folder, two levels up is the PCI function's folder.
  // create_symlink throws if the link exists, so a node can be added only once to a tree.
  fs::create_symlink("../..", own + "/device");
  test::SysfsTree::WriteFile(own + "/name", "fake capture\n");
  fs::create_directories(tree.root() + "/class/video4linux");
  fs::create_symlink("../../bus/pci/devices/" + pci + "/video4linux/" + node,
                     tree.root() + "/class/video4linux/" + node);
}

}  // namespace zantrix::v4l2_test
