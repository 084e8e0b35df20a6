// The recorder's cost, without a page: frames of 640 x 480 YUY2 published into a frame ring
// as a card manager's capture thread would, recorded through the same Recording the filter
// runs (appsrc, videoconvert, the encoder, matroskamux, filesink).
//
//   BM_RecorderCpuPerFrame/N   N frames published at 30 a second (the rate the recorder is
//                              for); cpu_ms_per_frame is the process's CPU time per recorded
//                              frame without the producer's own, against
//                              gst-launch-1.0 videotestsrc num-buffers=N ! <same caps> !
//                              videoconvert ! <same encoder> ! matroskamux ! filesink
//                              buffer-mode=unbuffered (its CPU time as a child, start-up
//                              included) as ratio_to_gst_launch.
//   BM_RecorderLive/S          S seconds at 30 frames a second, paced by a steady clock; dropped
//                              frames, and the capture thread's largest delay (a publish's end
//                              against its tick) while recording against a run without
//                              recording on the same ring, after a second of capture:
//                              extra_delay_ms, and the frame it came at (worst_at_frame).
//   BM_RecorderPadded1080p/F   1920 x 1080 frames (F 0: YUY2, 1: I420) recorded twice in each
//                              iteration, 60 at 15 a second: with lines as long as their
//                              pixels (the floor) and padded to 4096 (YUY2) or 2048 (I420)
//                              bytes, as drivers pad them; CPU time per recorded frame
//                              (without the producer's) for each, and padded_to_tight.
//   BM_RecorderWriteThrough/S  S seconds at 30 frames a second recorded twice in each iteration:
//                              into filesink's 64 KiB buffer (the floor) and written through, as
//                              the recorder writes; write calls (/proc/self/io syscw, every
//                              write of the process) and CPU time (without the producer's) a
//                              second of recording for each, and what writing through adds:
//                              extra_writes_per_s, extra_cpu_ms_per_s.
//
//   recorder_bench --benchmark_filter=CpuPerFrame
//   taskset -c 2,3 recorder_bench --benchmark_filter=Live
//   recorder_bench --benchmark_filter=WriteThrough
//   taskset -c 2,3 recorder_bench --benchmark_filter=Padded1080p
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "shipped/recorder/recording.h"
#include "zantrix/frame_source.h"

namespace {

using zantrix::recorder::Recording;
using zantrix::recorder::RecordingOptions;

constexpr int kWidth = 640, kHeight = 480, kStride = kWidth * 2;
constexpr uint32_t kBytes = kStride * kHeight;
constexpr int64_t kFrameNs = 1000000000LL / 30;
const char* const kEncoder = "vp8enc deadline=1";

// Eight colour bars in YUY2 (BT.601, video range), as videotestsrc draws its default picture.
std::vector<unsigned char> Bars() {
  static const unsigned char yuv[8][3] = {{235, 128, 128}, {210, 16, 146}, {170, 166, 16}, {145, 54, 34},
                                          {106, 202, 222}, {81, 90, 240},  {41, 240, 110}, {16, 128, 128}};
  std::vector<unsigned char> frame(kBytes);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; x += 2) {
      const unsigned char* c = yuv[x * 8 / kWidth];
      unsigned char* p = &frame[static_cast<size_t>(y) * kStride + x * 2];
      p[0] = c[0], p[1] = c[1], p[2] = c[0], p[3] = c[2];
    }
  return frame;
}

double ProcessCpu() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}
double ThreadCpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}
double ChildrenCpu() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

struct Stream {
  Stream(int32_t format = ZX_FORMAT_YUY2, int width = kWidth, int height = kHeight, int stride = kStride,
         uint32_t bytes = kBytes, int rate = 30)
      : ring(zx_frame_ring_create(16, bytes)) {
    s.mediaType = ZX_MEDIA_VIDEO_STREAM;
    s.format = format;
    s.size = sizeof s;
    s.width = width;
    s.height = height;
    s.stride = stride;
    s.rateNumerator = rate;
    s.rateDenominator = 1;
    s.frames = zx_frame_ring_source(ring);
  }
  ~Stream() { zx_frame_ring_release(ring); }
  const zx::MediaStream* stream() const { return reinterpret_cast<const zx::MediaStream*>(&s); }
  ZxFrameRing* ring;
  ZxMediaStream s{};
};

std::string TempFile(const char* name) {
  return std::string("/tmp/zx-recorder-bench-") + std::to_string(getpid()) + "-" + name + ".mkv";
}

// The write calls this process has made (write, writev, pwrite ...), from /proc/self/io.
uint64_t WriteCalls() {
  FILE* f = std::fopen("/proc/self/io", "r");
  if (!f) return 0;
  char line[128];
  unsigned long long calls = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "syscw: %llu", &calls) == 1) break;
  std::fclose(f);
  return calls;
}

// gst-launch-1.0's CPU time for the same work; negative when it did not run.
double GstLaunchCpu(int frames, const std::string& file) {
  const double before = ChildrenCpu();
  const pid_t pid = fork();
  if (pid == 0) {
    const std::string n = "num-buffers=" + std::to_string(frames);
    const std::string location = "location=" + file;
    execlp("gst-launch-1.0", "gst-launch-1.0", "-q", "videotestsrc", n.c_str(), "!",
           "video/x-raw,format=YUY2,width=640,height=480,framerate=30/1", "!", "videoconvert", "!", "vp8enc",
           "deadline=1", "!", "matroskamux", "!", "filesink", "buffer-mode=unbuffered", location.c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  unlink(file.c_str());
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ChildrenCpu() - before : -1;
}

// A capture thread: frames at 30 a second; returns its largest delay in ms (and the frame
// it came at in *at).
double Capture(Stream& in, const std::vector<unsigned char>& bars, int frames, int* at = nullptr) {
  using Clock = std::chrono::steady_clock;
  auto next = Clock::now();
  double worst = 0;
  for (int n = 0; n < frames; ++n) {
    next += std::chrono::nanoseconds(kFrameNs);
    std::this_thread::sleep_until(next);
    std::memcpy(zx_frame_ring_begin(in.ring), bars.data(), kBytes);
    zx_frame_ring_publish(in.ring, zx_monotonic_ns(), kBytes, kStride);
    const double late = std::chrono::duration<double, std::milli>(Clock::now() - next).count();
    if (late > worst && at) *at = n;
    worst = std::max(worst, late);
  }
  return worst;
}

void BM_RecorderCpuPerFrame(benchmark::State& state) {
  const int frames = static_cast<int>(state.range(0));
  const std::vector<unsigned char> bars = Bars();
  double ours = 0, theirs = 0;
  uint64_t dropped = 0;
  for (auto _ : state) {
    Stream in;
    RecordingOptions o;
    o.path = TempFile("cpu");
    o.encoder = kEncoder;
    std::string error;
    const double start = ProcessCpu();
    auto rec = Recording::Start(o, in.stream(), nullptr, nullptr, &error);
    if (!rec) {
      state.SkipWithError(error.c_str());
      return;
    }
    double producerCpu = 0;
    std::thread producer([&] {
      const double t0 = ThreadCpu();
      Capture(in, bars, frames);
      producerCpu = ThreadCpu() - t0;
    });
    producer.join();
    rec->Finish();
    dropped += rec->counts().dropped;
    rec.reset();
    ours += ProcessCpu() - start - producerCpu;
    unlink(o.path.c_str());
    theirs += GstLaunchCpu(frames, TempFile("gst"));
  }
  state.counters["cpu_ms_per_frame"] = ours * 1000 / (frames * state.iterations());
  state.counters["gst_launch_cpu_ms_per_frame"] = theirs * 1000 / (frames * state.iterations());
  state.counters["ratio_to_gst_launch"] = theirs > 0 ? ours / theirs : 0;
  state.counters["dropped"] = static_cast<double>(dropped);
}
BENCHMARK(BM_RecorderCpuPerFrame)->Arg(300)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_RecorderLive(benchmark::State& state) {
  const int seconds = static_cast<int>(state.range(0));
  const std::vector<unsigned char> bars = Bars();
  for (auto _ : state) {
    // One ring for both runs, filled for a second first: a card captures before Record is
    // clicked, so its ring's pages are in memory by then (a fresh ring's first pass faults
    // them in on the capture thread, which is the card's start, not the recording's).
    Stream in;
    Capture(in, bars, 30);
    const double without = Capture(in, bars, seconds * 30);
    RecordingOptions o;
    o.path = TempFile("live");
    o.encoder = kEncoder;
    std::string error;
    auto rec = Recording::Start(o, in.stream(), nullptr, nullptr, &error);
    if (!rec) {
      state.SkipWithError(error.c_str());
      return;
    }
    int worstAt = -1;
    const double with = Capture(in, bars, seconds * 30, &worstAt);
    rec->Finish();
    const auto c = rec->counts();
    rec.reset();
    unlink(o.path.c_str());
    state.counters["produced"] = static_cast<double>(c.produced);
    state.counters["recorded"] = static_cast<double>(c.recorded);
    state.counters["dropped"] = static_cast<double>(c.dropped);
    state.counters["max_delay_ms_without"] = without;
    state.counters["max_delay_ms_recording"] = with;
    state.counters["extra_delay_ms"] = with - without;
    state.counters["worst_at_frame"] = worstAt;
  }
}
BENCHMARK(BM_RecorderLive)->Arg(60)->Arg(5)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Frames of bytes bytes from picture at rate a second; the ring's stride is stride.
void Produce(Stream& in, const std::vector<unsigned char>& picture, int stride, int frames, int rate) {
  auto next = std::chrono::steady_clock::now();
  for (int n = 0; n < frames; ++n) {
    next += std::chrono::nanoseconds(1000000000LL / rate);
    std::this_thread::sleep_until(next);
    std::memcpy(zx_frame_ring_begin(in.ring), picture.data(), picture.size());
    zx_frame_ring_publish(in.ring, zx_monotonic_ns(), static_cast<uint32_t>(picture.size()), stride);
  }
}

void BM_RecorderPadded1080p(benchmark::State& state) {
  const bool i420 = state.range(0) == 1;
  constexpr int kW = 1920, kH = 1080, kFrames = 60, kRate = 15;
  const int32_t format = i420 ? ZX_FORMAT_I420 : ZX_FORMAT_YUY2;
  const int tight = i420 ? kW : kW * 2, padded = i420 ? 2048 : 4096;
  double cpu[2] = {0, 0};
  uint64_t recorded[2] = {0, 0};
  // One recording of each before the measured ones: the first in a process loads GStreamer's
  // plugins and the encoder's tables.
  bool warm = false;
  for (auto _ : state) {
    for (const int run : {0, 1, 2, 3}) {
      if (warm && run >= 2) break;
      const bool pad = run % 2 == 1;
      const int stride = pad ? padded : tight;
      const uint32_t bytes = static_cast<uint32_t>(i420 ? stride * kH * 3 / 2 : stride * kH);
      // The same picture whatever the stride: each line's pixels from their place, padding 0.
      std::vector<unsigned char> picture(bytes, 0);
      const int rows = i420 ? kH * 3 / 2 : kH, line = i420 ? kW : kW * 2;
      for (int y = 0; y < rows; ++y) {
        const bool chroma = i420 && y >= kH;
        const int lineStride = chroma ? stride / 2 : stride, lineBytes = chroma ? line / 2 : line;
        const size_t at = chroma ? static_cast<size_t>(stride) * kH + static_cast<size_t>(y - kH) * lineStride
                                 : static_cast<size_t>(y) * stride;
        for (int x = 0; x < lineBytes; ++x) picture[at + x] = static_cast<unsigned char>(16 + (x / 7 + y) % 200);
      }
      Stream in(format, kW, kH, stride, bytes, kRate);
      RecordingOptions o;
      o.path = TempFile(pad ? "padded" : "tight");
      o.encoder = kEncoder;
      std::string error;
      const double start = ProcessCpu();
      auto rec = Recording::Start(o, in.stream(), nullptr, nullptr, &error);
      if (!rec) {
        state.SkipWithError(error.c_str());
        return;
      }
      double producerCpu = 0;
      std::thread producer([&] {
        const double t0 = ThreadCpu();
        Produce(in, picture, stride, kFrames, kRate);
        producerCpu = ThreadCpu() - t0;
      });
      producer.join();
      rec->Finish();
      const uint64_t n = rec->counts().recorded;
      rec.reset();
      const double used = ProcessCpu() - start - producerCpu;
      unlink(o.path.c_str());
      if (!warm && run < 2) continue;
      recorded[pad] += n;
      cpu[pad] += used;
    }
    warm = true;
  }
  const double tightMs = recorded[0] ? cpu[0] * 1000 / static_cast<double>(recorded[0]) : 0;
  const double paddedMs = recorded[1] ? cpu[1] * 1000 / static_cast<double>(recorded[1]) : 0;
  state.counters["cpu_ms_per_frame_tight"] = tightMs;
  state.counters["cpu_ms_per_frame_padded"] = paddedMs;
  state.counters["padded_to_tight"] = tightMs > 0 ? paddedMs / tightMs : 0;
  state.counters["recorded_tight"] = static_cast<double>(recorded[0]);
  state.counters["recorded_padded"] = static_cast<double>(recorded[1]);
}
BENCHMARK(BM_RecorderPadded1080p)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_RecorderWriteThrough(benchmark::State& state) {
  const int seconds = static_cast<int>(state.range(0));
  const std::vector<unsigned char> bars = Bars();
  double cpu[2] = {0, 0};
  uint64_t writes[2] = {0, 0};
  for (auto _ : state) {
    for (const bool through : {false, true}) {
      Stream in;
      RecordingOptions o;
      o.path = TempFile(through ? "through" : "buffered");
      o.encoder = kEncoder;
      o.writeThrough = through;
      std::string error;
      const double cpuBefore = ProcessCpu();
      const uint64_t writesBefore = WriteCalls();
      auto rec = Recording::Start(o, in.stream(), nullptr, nullptr, &error);
      if (!rec) {
        state.SkipWithError(error.c_str());
        return;
      }
      double producerCpu = 0;
      std::thread producer([&] {
        const double t0 = ThreadCpu();
        Capture(in, bars, seconds * 30);
        producerCpu = ThreadCpu() - t0;
      });
      producer.join();
      rec->Finish();
      rec.reset();
      cpu[through] += ProcessCpu() - cpuBefore - producerCpu;
      writes[through] += WriteCalls() - writesBefore;
      unlink(o.path.c_str());
    }
  }
  const double recorded = static_cast<double>(seconds) * static_cast<double>(state.iterations());
  state.counters["writes_per_s_buffered"] = static_cast<double>(writes[0]) / recorded;
  state.counters["writes_per_s_write_through"] = static_cast<double>(writes[1]) / recorded;
  state.counters["extra_writes_per_s"] = (static_cast<double>(writes[1]) - static_cast<double>(writes[0])) / recorded;
  state.counters["cpu_ms_per_s_buffered"] = cpu[0] * 1000 / recorded;
  state.counters["cpu_ms_per_s_write_through"] = cpu[1] * 1000 / recorded;
  state.counters["extra_cpu_ms_per_s"] = (cpu[1] - cpu[0]) * 1000 / recorded;
}
BENCHMARK(BM_RecorderWriteThrough)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
