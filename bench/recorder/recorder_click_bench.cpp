// How long a click on Record holds the window: the Recorder filter loaded from its module,
// given a frame ring that a capture thread fills at 30 frames a second, and clicked 20 times
// (10 starts, 10 stops) as the window does: each OnCommand, and each tick of the recorder's
// timer until the button shows pressed, timed on the calling thread, which plays the window's.
//
//   BM_RecordClick   max_hold_ms: the longest OnCommand or OnTimer of the 20 clicks;
//                    max_command_ms and max_tick_ms each; start_ms: the median time from a
//                    click to the button shown pressed (the file's first bytes written).
//
//   taskset -c 2,3 recorder_click_bench
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/module_loader.h"
#include "support/host_doubles.h"
#include "zantrix/frame_source.h"
#include "zantrix/zantrix.h"

namespace {

namespace platform = zantrix::platform;
using CreateInstanceFn = zx::HResult(ZX_CALL*)(const zx::Guid*, void**);
using Clock = std::chrono::steady_clock;

// Timers are granted, and the calling thread ticks them; the button's state is watched.
class Host : public zantrix::test::QuietHost {
 public:
  zx::HResult ZX_CALL StartTimer(void*, int32_t, int32_t) override {
    timer = true;
    return zx::S_OK;
  }
  zx::HResult ZX_CALL StopTimer(void*, int32_t) override {
    timer = false;
    return zx::S_OK;
  }
  int32_t ZX_CALL ToolbarButton(zx::Component* owner, int32_t flags, int32_t image, const char* text,
                                int32_t checkStyle, int32_t p) override {
    if (flags & 0x10000) pressed = p != 0;
    return QuietHost::ToolbarButton(owner, flags, image, text, checkStyle, p);
  }
  bool timer = false;
  std::atomic<bool> pressed{false};
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void BM_RecordClick(benchmark::State& state) {
  constexpr int kW = 640, kH = 480, kStride = kW * 2, kClicks = 20;
  constexpr uint32_t kBytes = kStride * kH;
  platform::ModuleHandle module = platform::LoadModule(ZX_BIN_DIR "/Filters/Recorder.dll");
  auto create = reinterpret_cast<CreateInstanceFn>(platform::FindExport(module, zx::kCreateInstanceName));
  const std::string folder = "/tmp/zx-record-click-" + std::to_string(getpid());
  double command = 0, tick = 0;
  std::vector<double> starts;
  for (auto _ : state) {
    void* out = nullptr;
    if (!create || create(&zx::IID_Filter, &out) != zx::S_OK) {
      state.SkipWithError("the recorder did not load from " ZX_BIN_DIR);
      return;
    }
    auto* filter = static_cast<zx::Filter*>(out);
    ZxFrameRing* ring = zx_frame_ring_create(16, kBytes);
    ZxMediaStream s{};
    s.mediaType = ZX_MEDIA_VIDEO_STREAM;
    s.format = ZX_FORMAT_YUY2;
    s.size = sizeof s;
    s.width = kW;
    s.height = kH;
    s.stride = kStride;
    s.rateNumerator = 30;
    s.rateDenominator = 1;
    s.frames = zx_frame_ring_source(ring);
    s.name = "ClickBench";
    Host host;
    zantrix::test::QuietLogger log;
    zantrix::test::QuietSettings settings;
    settings.texts["RecordFolder"] = folder;
    zx::MediaDescriptor* inputs[1] = {reinterpret_cast<zx::MediaDescriptor*>(&s)};
    filter->Init(&host, &settings, &log, 1, inputs);
    filter->Prepare();
    filter->Run();
    std::atomic<bool> stop{false};
    std::thread capture([&] {
      std::vector<unsigned char> grey(kBytes, 128);
      auto next = Clock::now();
      while (!stop) {
        next += std::chrono::microseconds(33333);
        std::this_thread::sleep_until(next);
        std::memcpy(zx_frame_ring_begin(ring), grey.data(), kBytes);
        zx_frame_ring_publish(ring, zx_monotonic_ns(), kBytes, kStride);
      }
    });
    for (int click = 0; click < kClicks; ++click) {
      const bool press = click % 2 == 0;
      int32_t st = press ? 1 : 0;
      const auto clicked = Clock::now();
      filter->OnCommand(0, &st);
      command = std::max(command, Ms(Clock::now() - clicked));
      if (!press) {
        host.pressed = false;
        continue;
      }
      // The window's timer: a tick every few milliseconds until the button shows pressed.
      while (!host.pressed && Ms(Clock::now() - clicked) < 10000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const auto t0 = Clock::now();
        if (host.timer) filter->OnTimer(1);
        tick = std::max(tick, Ms(Clock::now() - t0));
      }
      starts.push_back(Ms(Clock::now() - clicked));
      // A second a recording: the next click stops it.
      std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    }
    filter->Halt();
    stop = true;
    capture.join();
    filter->Unprepare();
    filter->Release();
    zx_frame_ring_release(ring);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  std::sort(starts.begin(), starts.end());
  state.counters["max_command_ms"] = command;
  state.counters["max_tick_ms"] = tick;
  state.counters["max_hold_ms"] = std::max(command, tick);
  state.counters["start_ms"] = starts.empty() ? 0 : starts[starts.size() / 2];
  state.counters["starts_pressed"] = static_cast<double>(starts.size());
}
BENCHMARK(BM_RecordClick)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
