// One recording: frames taken from a card manager's frame sources, fed into a GStreamer
// pipeline (appsrc, conversion, the encoder, matroskamux, filesink) by a thread of its own.
//
// The feeding thread takes every frame it is woken for, copies it into a GStreamer buffer and
// gives it back at once, so the card manager's ring is never held for the encoder. Each
// track's appsrc holds at most queueFrames buffers: a frame that finds it full is dropped and
// counted, so neither the capture thread nor the window ever waits for the encoder. Buffers
// are stamped from the frames' capture timestamps, so the file plays at the card's rate even
// when frames were dropped.
//
// The file is written through: every block the muxer makes goes to the file at once, so that
// a recording the program never finishes (killed, say) plays up to its last moments.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "zantrix/logger.h"
#include "zantrix/media.h"

namespace zantrix::recorder {

struct RecordingOptions {
  std::string path;                           // the file to write
  std::string encoder = "vp8enc deadline=1";  // a GStreamer element with its properties
  int queueFrames = 30;                       // buffers each appsrc may hold: a second of video
  // Start waits up to this long for the file's first bytes (the muxer writes them with the
  // first frame): 0 waits for none, for a card that is not capturing yet.
  int firstBytesMs = 0;
  // false: filesink's own 64 KiB buffer, which a killed recording loses (the benchmark's floor).
  bool writeThrough = true;
};

// What the recording tells its owner, from any thread: a log level (zx::kLog...) and a line.
using RecordingReport = std::function<void(int32_t level, const std::string& line)>;

struct RecordingCounts {
  uint64_t produced = 0;  // video frames the card published while we recorded
  uint64_t recorded = 0;  // video frames handed to the encoder
  uint64_t dropped = 0;   // video frames lost in the ring, refused by a full queue or without data
  uint64_t audioBlocks = 0;
  uint64_t withoutData = 0;  // video frames and audio blocks the card manager handed with no data
};

// The GStreamer element names a pipeline needs that are not installed (empty: all are), and
// the Debian package that gives the first of them.
std::string MissingElement(const std::string& encoder, bool audio, std::string* package);

// The GStreamer caps format of a video FOURCC, or null for one we cannot record.
const char* VideoCapsFormat(int32_t fourcc);

class Recording {
 public:
  // Builds the pipeline and starts feeding. Null with *error set when an element is missing,
  // the file cannot be created, the pipeline does not start or the file's first bytes cannot
  // be written (within options.firstBytesMs); nothing is left on disk then.
  // video is required; audio may be null. Both are lent: the recording holds its own
  // references to their frame sources while it runs.
  static std::unique_ptr<Recording> Start(const RecordingOptions& options, const zx::MediaStream* video,
                                          const zx::MediaStream* audio, RecordingReport report, std::string* error);
  ~Recording();
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;

  // Ends the file: end of stream, waits until the muxer has written it out (or the pipeline
  // failed), reports the outcome once. Idempotent; any thread but the feeding one.
  void Finish();
  // True once the pipeline stopped by itself (a write error, say); Finish then only reports.
  bool ended() const { return ended_.load(); }
  RecordingCounts counts() const;
  const std::string& path() const { return options_.path; }

 private:
  struct Track;
  struct Pipeline;
  Recording() = default;
  void Feed();
  void Drain(Track& track);
  bool TakeBusMessages(bool untilEos, int timeoutMs);
  bool AwaitFirstBytes(int timeoutMs, std::string* error);

  RecordingOptions options_;
  RecordingReport report_;
  std::unique_ptr<Pipeline> pipeline_;
  std::unique_ptr<Track> video_, audio_;
  int fileFd_ = -1;  // the file as we created it, for its size and the first bytes' flush
  int stopFd_ = -1;
  std::thread feeder_;
  std::mutex finishLock_;
  bool finished_ = false;
  std::atomic<bool> ended_{false};
  std::string failure_;  // Start's thread, then the feeding thread until it ends
  int64_t base_ = -1;    // the same: the first frame's timestamp
  std::atomic<uint64_t> recorded_{0}, queueDrops_{0}, audioBlocks_{0}, videoWithoutData_{0}, audioWithoutData_{0};
  mutable std::mutex countsLock_;
  RecordingCounts final_;  // once ended_
};

}  // namespace zantrix::recorder
