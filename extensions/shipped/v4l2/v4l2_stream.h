// A device's frames for the page's filters: the device's own memory-mapped buffers handed out
// through the SDK's frame source core (zantrix/frame_source.h), without a copy, and the
// capture thread that dequeues them.
//
// A dequeued buffer is published as a frame; the core gives it back once no subscriber holds
// it and newer frames have taken its place among the few kept for subscribers that are a
// little behind, and the capture thread queues it again. A subscriber that falls further
// behind loses frames (counted), and never holds up the driver beyond the frames it holds
// (ZX_FRAME_HOLD_MAX).
//
// Each STREAMON is a session of the core with its own descriptor and mappings. After
// STREAMOFF they stay until the last frame a subscriber holds is given back; the device is
// closed then, on whichever thread gives it back.
//
// Notify callbacks run on the capture thread under the core's lock; a call into the source
// from one is refused with ZX_FRAME_E_IN_NOTIFY, and TakeRefused names the callback once for
// the capture thread's log line.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shipped/v4l2/v4l2_device.h"
#include "zantrix/frame_source.h"
#include "zantrix/media.h"

namespace zantrix::v4l2 {

// The media convention's value of a V4L2 format: the same FOURCC, but for the layouts the
// SDK names otherwise (V4L2's YUYV is YUY2, its YU12 is I420).
int32_t MediaFormatOf(uint32_t v4l2);
// The field order of frames a driver answered field for, under standard (V4L2_STD_...; 0
// unknown): V4L2_FIELD_INTERLACED is bottom first for 525-line standards, top first otherwise.
int32_t FieldOrderOf(uint32_t field, uint64_t standard);

class VideoSource {
 public:
  static constexpr uint32_t kMaxBuffers = 32;

  VideoSource();
  ~VideoSource();  // ends the session; filters keep the core as long as they hold it
  VideoSource(const VideoSource&) = delete;
  VideoSource& operator=(const VideoSource&) = delete;

  // What the stream record lends the filters; null when memory was short.
  zx::FrameSource* frames() const { return reinterpret_cast<zx::FrameSource*>(zx_frame_source_of(core_)); }

  // The frames from the next publish on are of what the device agreed to; their planes are
  // laid out from its bytesperline and sizeimage. The generation moves on when it differs
  // from the one before.
  void SetFormat(const Negotiated& n);
  uint32_t generation() const { return generation_.load(); }  // 1 from the first SetFormat
  // Capture thread (or before it starts). A new streaming session over fd with its mapped
  // buffers (all queued); the source owns fd and the mappings from here on, also when it
  // answers false (memory short), having closed them.
  struct Mapping {
    void* data;
    size_t length;
  };
  bool Begin(const ZxV4l2Seam& seam, int fd, const std::vector<Mapping>& buffers);
  // Buffer index was dequeued: it becomes the newest frame, and every subscriber is woken.
  // flags: ZX_FRAME_BOTTOM_FIELD for a bottom field.
  void Publish(uint32_t index, int64_t timestampNs, uint32_t bytes, uint32_t flags);
  // After Publish: a subscriber whose notify callback called the source and was refused, with
  // the first slot it called; once per subscription. False when there is none left.
  bool TakeRefused(zx::FrameNotify* notify, const char** call);
  // The buffers to queue again into out (kMaxBuffers of room); they count as queued from here on.
  uint32_t TakeReturnable(uint32_t* out);
  int queued() const;
  // After STREAMOFF (or the device's end): the session closes now or when its last held
  // frame comes back.
  void End();
  // Becomes readable when a buffer came back while none was queued, or on Wake.
  int wakeFd() const { return wakeFd_; }
  void Wake() const;

 private:
  enum class Place : uint8_t { kDriver, kCore, kReturned };
  // The core's hooks: a buffer of the live session comes back (under the core's lock); an
  // ended session's last frame came back.
  static void ZX_CALL GiveBack(void* owner, void* session, uint32_t buffer);
  static void ZX_CALL Closed(void* session);

  ZxFrameSourceCore* core_;
  mutable std::mutex lock_;  // the places; taken inside the core's lock, never around a core call
  std::vector<Place> places_;
  int queued_ = 0;
  bool publishing_ = false;  // the capture thread requeues right after, no wake needed
  int wakeFd_ = -1;
  std::atomic<uint32_t> generation_{1};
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
