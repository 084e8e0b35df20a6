// A device's frames for the page's filters: the device's own memory-mapped buffers handed out
// through the SDK's frame source, without a copy, and the capture thread that dequeues them.
//
// A dequeued buffer is published as a frame; it goes back to the driver once no subscriber
// holds it and newer frames have taken its place among the few kept for subscribers that are
// a little behind. A subscriber that falls further behind loses frames (counted), and never
// holds up the driver beyond the frames it holds (ZX_FRAME_HOLD_MAX).
//
// After STREAMOFF the buffers stay mapped until the last frame a subscriber holds is given
// back; the device is closed then, on whichever thread gives it back.
//
// Notify callbacks run on the capture thread under the source's lock; a call into the source
// from one is refused with ZX_FRAME_E_IN_NOTIFY (it would wait for that lock on the thread
// that holds it), and TakeRefused names the callback once for the capture thread's log line.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shipped/v4l2/v4l2_device.h"
#include "zantrix/media.h"

namespace zantrix::v4l2 {

class VideoSource final : public zx::FrameSource {
 public:
  static constexpr int kMaxSubscribers = 4;
  static constexpr uint32_t kMaxBuffers = 32;

  VideoSource();  // one reference, the caller's
  VideoSource(const VideoSource&) = delete;
  VideoSource& operator=(const VideoSource&) = delete;

  zx::HResult ZX_CALL QueryInterface(const zx::Guid* iid, void** out) override;
  uint32_t ZX_CALL AddRef() override;
  uint32_t ZX_CALL Release() override;
  zx::HResult ZX_CALL Subscribe(zx::FrameNotify notify, void* context, int32_t* subscriber, int32_t* eventFd) override;
  zx::HResult ZX_CALL Unsubscribe(int32_t subscriber) override;
  zx::HResult ZX_CALL NextFrame(int32_t subscriber, zx::Frame11* frame) override;
  zx::HResult ZX_CALL NewestFrame(int32_t subscriber, zx::Frame11* frame) override;
  zx::HResult ZX_CALL ReleaseFrame(int32_t subscriber, const zx::Frame11* frame) override;
  zx::HResult ZX_CALL GetStats(int32_t subscriber, zx::FrameStats* stats) override;

  // Capture thread. A new streaming session over fd with its mapped buffers (all queued);
  // the source owns fd and the mappings from here on.
  struct Mapping {
    void* data;
    size_t length;
  };
  void Begin(const ZxV4l2Seam& seam, int fd, const std::vector<Mapping>& buffers, int32_t stride);
  // Buffer index was dequeued: it becomes the newest frame, and every subscriber is woken.
  void Publish(uint32_t index, int64_t timestampNs, uint32_t bytes);
  // After Publish: a subscriber whose notify callback called the source and was refused, with
  // the first slot it called; once per subscription. False when there is none left.
  bool TakeRefused(zx::FrameNotify* notify, const char** call);
  // The buffers to queue again; they count as queued from here on.
  std::vector<uint32_t> TakeReturnable();
  int queued() const;
  // After STREAMOFF (or the device's end): the session closes now or when its last held
  // frame comes back.
  void End();
  // Becomes readable when a buffer came back while none was queued, or on Wake.
  int wakeFd() const { return wakeFd_; }
  void Wake() const;

 private:
  enum class State { kQueued, kPublished, kIdle };
  struct Buffer {
    Mapping map{};
    State state = State::kQueued;
    uint64_t sequence = 0;
    int64_t timestampNs = 0;
    uint32_t bytes = 0;
    int32_t holders = 0;
  };
  struct Session {
    uint32_t generation = 0;
    ZxV4l2Seam seam{};
    int fd = -1;
    int32_t stride = 0;
    bool ended = false;
    int32_t holds = 0;
    std::vector<Buffer> buffers;
  };
  struct Subscriber {
    bool used = false;
    int32_t id = -1;  // the slot, plus kMaxSubscribers for each earlier use of it
    zx::FrameNotify notify = nullptr;
    void* context = nullptr;
    int eventFd = -1;
    uint64_t next = 0, firstSeq = 0, taken = 0, lost = 0;
    uint32_t held[ZX_FRAME_HOLD_MAX] = {};  // token + 1 per hold, 0 free
    const char* refusedCall = nullptr;      // the first call its notify made into the source
    bool refusalReported = false;
  };

  ~VideoSource();
  Subscriber* Sub(int32_t id);
  // Whether the calling thread runs one of Publish's notify callbacks (and holds the lock).
  bool RefuseInNotify(const char* call);
  zx::HResult Take(int32_t id, zx::Frame11* frame, bool newest);
  Session* SessionOf(uint32_t token);
  int QueuedLocked() const;
  // Under the lock: moves a session nobody needs any more out, to be closed without it.
  Session* Retire(Session* s);
  static void Close(Session* s);

  std::atomic<uint32_t> refs_{1};
  mutable std::mutex lock_;
  Subscriber subs_[kMaxSubscribers];
  uint32_t uses_[kMaxSubscribers] = {};  // subscriptions each slot has had
  // While Publish runs the notify callbacks: whose runs (-1 none), and on which thread.
  std::atomic<int32_t> notifying_{-1};
  std::atomic<std::thread::id> notifyThread_{};
  std::atomic<bool> refusalPending_{false};
  uint64_t produced_ = 0;
  uint32_t generation_ = 0;
  Session* live_ = nullptr;         // the session capturing now, or null
  std::vector<Session*> sessions_;  // every session not closed yet, live_ among them
  int wakeFd_ = -1;
};

// The capture thread of one device: polls, dequeues, publishes and requeues until stopped or
// until the device fails; then STREAMOFF and the session's end. Lines for the operator go
// to report, from the capture thread.
using Report = std::function<void(int32_t level, const std::string& line)>;

class CaptureThread {
 public:
  CaptureThread(const ZxV4l2Seam& seam, VideoSource* source, Report report);
  ~CaptureThread() { Stop(); }

  // On the caller's thread: opens the device, negotiates request, maps and queues the
  // buffers and starts streaming, then the thread. False with one line reported when the
  // device refuses; nothing is left open then.
  bool Start(const DeviceInfo& info, const Request& request, Negotiated* negotiated);
  // Ends the thread and the stream; returns at once when none runs.
  void Stop();
  bool running() const { return running_.load(); }
  uint64_t frames() const { return frames_.load(); }
  int32_t centiRate() const { return centiRate_.load(); }  // hundredths of a frame a second

 private:
  void Loop(std::string path);
  ZxV4l2Seam seam_;
  VideoSource* source_;  // Not owned.
  Report report_;
  int fd_ = -1;
  std::thread thread_;
  std::atomic<bool> stop_{false}, running_{false};
  std::atomic<uint64_t> frames_{0};
  std::atomic<int32_t> centiRate_{0};
};

}  // namespace zantrix::v4l2
