// One recording: frames taken from a card manager's frame sources, fed into a GStreamer
// pipeline (appsrc, conversion, the encoder, matroskamux, filesink) by a thread of its own.
// The pipeline is linked element by element; the encoder is the one element named by the
// "RecordEncoder" text, with its properties set one by one (ParseEncoder).
//
// The feeding thread takes every frame it is woken for through a ZxFrameReader (SDK 1.1 and
// 1.2 sources alike), copies its bytes into a GStreamer buffer of a pool and gives it back
// at once, so the card manager's ring is never held for the encoder. The buffer carries the
// frame's planes as a GstVideoMeta (offsets and strides), so lines padded by the card, planes
// apart and odd widths reach videoconvert as they are. Each track's appsrc holds at most
// queueFrames buffers: a frame that finds it full is dropped and counted, so neither the
// capture thread nor the window ever waits for the encoder. Every frame the source produced
// while recording is recorded or counted as dropped. Buffers are stamped from the frames'
// capture timestamps, so the file plays at the card's rate even when frames were dropped.
//
// Interlaced frames are recorded as such (interlace-mode and field-order in the caps); fields
// that come one a frame (ZX_FIELD_ALTERNATE) are woven in pairs into interlaced pictures. A
// frame of another format, size or field order than the file's ends the file and goes on in a
// new one beside it (Matroska's track takes no other caps after its header), with a line
// saying so; other plane layouts of the same format need nothing but their own meta.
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

typedef struct _GstElement GstElement;

namespace zantrix::recorder {

// An element of ours, unreferenced when it goes.
struct GstElementUnref {
  void operator()(GstElement* e) const;
};
using GstElementPtr = std::unique_ptr<GstElement, GstElementUnref>;

struct RecordingOptions {
  std::string path;                           // the file to write
  std::string encoder = "vp8enc deadline=1";  // a GStreamer element with its properties
  int queueFrames = 30;                       // buffers each appsrc may hold: a second of video
  // Start waits up to this long for the file's first bytes (the muxer writes them with the
  // first frame): 0 waits for none, for a card that is not capturing yet.
  int firstBytesMs = 0;
  // Readable (an eventfd, say) when the wait for the first bytes is to end at once: capture
  // stopped, or the page ends. -1: none.
  int cancelFd = -1;
  // false: filesink's own 64 KiB buffer, which a killed recording loses (the benchmark's floor).
  bool writeThrough = true;
};

// What the recording tells its owner, from any thread: a log level (zx::kLog...) and a line.
using RecordingReport = std::function<void(int32_t level, const std::string& line)>;

struct RecordingCounts {
  uint64_t produced = 0;  // video frames the card published while we recorded
  uint64_t recorded = 0;  // video frames handed to the encoder
  uint64_t dropped = 0;   // video frames lost in the ring, refused by a full queue, without data or unusable
  uint64_t audioBlocks = 0;
  uint64_t withoutData = 0;  // video frames and audio blocks the card manager handed with no data
  uint64_t files = 1;        // files written: a new one for each change of format
};

// The GStreamer element names a pipeline needs that are not installed (empty: all are), and
// the Debian package that gives the first of them.
std::string MissingElement(const std::string& encoder, bool audio, std::string* package);

// The encoder a "RecordEncoder" text names: "element property=value ...", split at spaces,
// the element made by its factory name and each property set from its text (GStreamer's own
// parsing of a value of the property's type). Null with *error naming the element, the
// property or the value that is wrong; nothing of pipeline syntax means anything here.
GstElementPtr ParseEncoder(const std::string& text, std::string* error);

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
  struct File;
  struct Shape;
  struct Weave;
  Recording() = default;
  bool OpenFile(const std::string& path, const Shape& shape, std::string* error);
  bool EndFile(int timeoutMs);
  void Feed();
  void Drain(Track& track);
  bool PushVideo(const ZxFrame& frame, int64_t pts);
  void DropHeldField();
  bool Renew(const Shape& shape);
  bool TakeBusMessages(bool untilEos, int timeoutMs);
  bool AwaitFirstBytes(int timeoutMs, std::string* error);
  void Snapshot();

  RecordingOptions options_;
  RecordingReport report_;
  bool withAudio_ = false;
  int rateNumerator_ = 25, rateDenominator_ = 1;
  int audioRate_ = 0, audioChannels_ = 0;
  std::unique_ptr<File> file_;  // the file being written: its pipeline
  std::unique_ptr<Shape> shape_;
  std::unique_ptr<Weave> weave_;
  std::unique_ptr<Track> video_, audio_;
  std::string firstPath_;
  int stopFd_ = -1;
  std::thread feeder_;
  std::mutex finishLock_;
  bool finished_ = false;
  std::atomic<bool> ended_{false};
  std::string failure_;  // Start's thread, then the feeding thread until it ends
  std::atomic<uint64_t> recorded_{0}, dropped_{0}, audioBlocks_{0}, videoWithoutData_{0}, audioWithoutData_{0},
      files_{1};
  bool saidUnusable_ = false;  // the feeding thread
  mutable std::mutex countsLock_;
  bool snapshot_ = false;  // under countsLock_: final_ holds the counts as they were at the stop
  RecordingCounts final_;
};

}  // namespace zantrix::recorder
