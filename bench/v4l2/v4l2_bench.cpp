// The V4L2 card manager over the fake driver.
//
// BM_FramesToSubscriber: frames from a device filling 2000 a second to a filter's thread that
// takes each frame, reads it and gives it back, through the card manager's capture thread and
// frame source; cpu_ns_per_frame is the process's CPU time per frame the filter took (the
// fake driver's own work included, as in the floor), taken_per_made shows none was lost.
// BM_PlainLoopFloor: the cheapest program doing the same: a thread looping poll, DQBUF and
// QBUF on the same fake device, handing each buffer to a second thread by pointer (no copy)
// through an eventfd, requeueing what it gives back. Report case / floor.
//
// BM_PageRow/<row>: the card manager driven as its page drives it (Run and Apply on the GUI
// thread, Halt on a worker while the GUI thread keeps serving events) in each row of the
// fake-device table; max_stall_ms is the longest the GUI event loop went without serving a
// 1 ms timer, halt_ms the longest Halt. Goals: at most 20 ms and 100 ms; report the MAXIMUM
// over repetitions.
//   taskset -c 0,1 v4l2_bench --benchmark_repetitions=5
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>
#include "gui_bench_main.h"
#include "stall_probe.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fake_v4l2.h"
#include "hwid/sysfs_tree.h"
#include "support/host_doubles.h"
#include "zantrix/zantrix.h"

namespace {

using zantrix::bench::StallProbe;

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}
using zantrix::v4l2_test::FakeBehaviour;
using zantrix::v4l2_test::FakeDevices;

const std::string kModule = std::string(ZX_BIN_DIR) + "/CardManagers/MgrV4l2.dll";

// Counts error lines; the rest is dropped.
class Logger final : public zantrix::test::QuietLogger {
 public:
  std::atomic<int> errors{0};

 protected:
  void Line(int32_t level, const char*) override {
    if (level == zx::kLogError) ++errors;
  }
};

// The page's services the card manager uses: timers on the GUI thread (a worker's StopTimer
// is carried there and waited for, as the page does), forwarding counted.
class Host final : public zantrix::test::QuietHost {
 public:
  int32_t ZX_CALL ForwardToFilters(int32_t, const int32_t*, int32_t) override { return ++forwarded; }
  zx::HResult ZX_CALL StartTimer(void* client, int32_t value, int32_t ms) override {
    auto* t = new QTimer;
    QObject::connect(t, &QTimer::timeout, [client, value] { static_cast<zx::Component*>(client)->OnTimer(value); });
    t->start(ms);
    timers.push_back(t);
    return zx::S_OK;
  }
  zx::HResult ZX_CALL StopTimer(void*, int32_t) override {
    auto stop = [this] {
      for (QTimer* t : timers) delete t;
      timers.clear();
    };
    if (QThread::currentThread() == qApp->thread())
      stop();
    else
      QMetaObject::invokeMethod(qApp, stop, Qt::BlockingQueuedConnection);
    return zx::S_OK;
  }
  std::vector<QTimer*> timers;  // GUI thread
  int forwarded = 0;
};

// A sysfs tree with one CX23885 and its video0, and the module with the fake installed.
struct Rig {
  std::string root = std::filesystem::temp_directory_path() / ("zx-v4l2-bench-" + std::to_string(getpid()));
  void* module = nullptr;
  explicit Rig(const FakeBehaviour& b, bool withNode = true) {
    std::filesystem::remove_all(root);
    zantrix::test::SysfsTree tree(root);
    tree.Add({"0000:03:00.0", 0x14F1, 0x8852, 0x0070, 0x8010, 4, withNode ? "cx23885" : ""});
    if (withNode) zantrix::v4l2_test::AddVideoNode(tree, "0000:03:00.0", "video0");
    FakeDevices::Get().Add("/dev/video0", b);
    module = dlopen(kModule.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) return;
    auto use = reinterpret_cast<ZxV4l2UseDevicesFn>(dlsym(module, ZX_V4L2_USE_DEVICES_NAME));
    use(&FakeDevices::Seam(), root.c_str(), nullptr);
  }
  ~Rig() {
    if (module) dlclose(module);
    FakeDevices::Get().Clear();
    std::filesystem::remove_all(root);
  }
  zx::CardManager* New() const {
    auto create = reinterpret_cast<::CreateInstanceFn>(dlsym(module, "CreateInstance"));
    void* out = nullptr;
    return create && create(&zx::IID_CardManager, &out) == zx::S_OK ? static_cast<zx::CardManager*>(out) : nullptr;
  }
};

// 2000 frames a second, which both programs take every one of: what they cost is their CPU
// time per frame.
FakeBehaviour Instant() {
  FakeBehaviour b;
  b.frameIntervalUs = 500;
  b.fill = false;
  b.maxWidth = 640;
  b.maxHeight = 480;
  return b;
}

// A filter's thread: woken by the source's eventfd, takes every frame it can, reads its first
// byte and gives it back.
struct Subscriber {
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> taken{0};
  uint64_t sink = 0;
  std::thread thread;
  void Start(ZxFrameSource* source) {
    int32_t id = -1, fd = -1;
    source->vtbl->Subscribe(source, nullptr, nullptr, &id, &fd);
    thread = std::thread([this, source, id, fd] {
      while (!stop) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        uint64_t n = 0;
        if (read(fd, &n, sizeof n) < 0) {
        }
        ZxFrame11 f{};
        while (source->vtbl->NextFrame(source, id, &f) == zx::S_OK) {
          sink += *static_cast<const unsigned char*>(f.data);
          source->vtbl->ReleaseFrame(source, id, &f);
          taken.fetch_add(1, std::memory_order_relaxed);
        }
      }
      source->vtbl->Unsubscribe(source, id);
    });
  }
  void Stop() {
    stop = true;
    if (thread.joinable()) thread.join();
  }
};

void BM_FramesToSubscriber(benchmark::State& state) {
  Rig rig(Instant());
  zx::CardManager* cm = rig.New();
  if (!cm) return state.SkipWithError("MgrV4l2.dll did not load from " ZX_BIN_DIR);
  Host host;
  Logger log;
  const char* roles[4] = {};
  cm->Init(&host, roles, nullptr, 0, nullptr, &log);
  int32_t count = 0;
  zx::MediaDescriptor* media[zx::kMaxMediaOutputs] = {};
  cm->GetMedia(&count, nullptr);
  cm->GetMedia(&count, media);
  ZxFrameSource* source = zx::CFramesOf(zx::AsMediaStream(media[0]));
  Subscriber sub;
  sub.Start(source);
  cm->ApplySettings();
  cm->Run();
  uint64_t frames = 0;
  double cpu = 0;
  const uint64_t made = FakeDevices::Get().frames("/dev/video0");
  for (auto _ : state) {
    const uint64_t from = sub.taken.load();
    const double before = CpuSeconds();
    while (sub.taken.load() < from + 1000) std::this_thread::sleep_for(std::chrono::microseconds(500));
    cpu += CpuSeconds() - before;
    frames += sub.taken.load() - from;
  }
  state.counters["taken_per_made"] =
      static_cast<double>(frames) / static_cast<double>(FakeDevices::Get().frames("/dev/video0") - made);
  cm->Halt();
  sub.Stop();
  cm->Unprepare();
  cm->Release();
  state.counters["cpu_ns_per_frame"] = frames ? cpu * 1e9 / static_cast<double>(frames) : 0;
  benchmark::DoNotOptimize(sub.sink);
}
BENCHMARK(BM_FramesToSubscriber)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PlainLoopFloor(benchmark::State& state) {
  Rig rig(Instant());
  const ZxV4l2Seam& s = FakeDevices::Seam();
  const int fd = s.open("/dev/video0", O_RDWR | O_NONBLOCK);
  v4l2_format f{};
  f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  s.ioctl(fd, VIDIOC_G_FMT, &f);
  v4l2_requestbuffers req{};
  req.count = 8;
  req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  req.memory = V4L2_MEMORY_MMAP;
  s.ioctl(fd, VIDIOC_REQBUFS, &req);
  std::vector<std::pair<void*, size_t>> maps;
  for (uint32_t i = 0; i < req.count; ++i) {
    v4l2_buffer b{};
    b.index = i;
    b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b.memory = V4L2_MEMORY_MMAP;
    s.ioctl(fd, VIDIOC_QUERYBUF, &b);
    maps.emplace_back(s.mmap(nullptr, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, b.m.offset), b.length);
    s.ioctl(fd, VIDIOC_QBUF, &b);
  }
  int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  s.ioctl(fd, VIDIOC_STREAMON, &type);
  // One-slot mailbox: the newest buffer index (+1) for the consumer, and the ones it gave back.
  std::mutex lock;
  int offered = 0;
  std::vector<uint32_t> back;
  const int wake = eventfd(0, EFD_NONBLOCK);
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> taken{0};
  uint64_t sink = 0;
  auto qbuf = [&](uint32_t i) {
    v4l2_buffer b{};
    b.index = i;
    b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b.memory = V4L2_MEMORY_MMAP;
    s.ioctl(fd, VIDIOC_QBUF, &b);
  };
  std::thread producer([&] {
    while (!stop) {
      // Buffers given back go again at the next turn: with eight there is always one queued.
      pollfd p{fd, POLLIN, 0};
      s.poll(&p, 1, 50);
      v4l2_buffer b{};
      b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      b.memory = V4L2_MEMORY_MMAP;
      if (s.ioctl(fd, VIDIOC_DQBUF, &b) == 0) {
        int dropped = 0;
        {
          std::lock_guard<std::mutex> hold(lock);
          dropped = offered;
          offered = static_cast<int>(b.index) + 1;
        }
        if (dropped) qbuf(static_cast<uint32_t>(dropped - 1));
        const uint64_t one = 1;
        if (write(wake, &one, sizeof one) < 0) {
        }
      }
      std::vector<uint32_t> again;
      {
        std::lock_guard<std::mutex> hold(lock);
        again.swap(back);
      }
      for (uint32_t i : again) qbuf(i);
    }
  });
  std::thread consumer([&] {
    while (!stop) {
      pollfd p{wake, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      uint64_t n = 0;
      if (read(wake, &n, sizeof n) < 0) {
      }
      int index = 0;
      {
        std::lock_guard<std::mutex> hold(lock);
        index = offered;
        offered = 0;
      }
      if (!index) continue;
      sink += *static_cast<const unsigned char*>(maps[index - 1].first);
      {
        std::lock_guard<std::mutex> hold(lock);
        back.push_back(static_cast<uint32_t>(index - 1));
      }
      taken.fetch_add(1, std::memory_order_relaxed);
    }
  });
  uint64_t frames = 0;
  double cpu = 0;
  const uint64_t made = FakeDevices::Get().frames("/dev/video0");
  for (auto _ : state) {
    const uint64_t from = taken.load();
    const double before = CpuSeconds();
    while (taken.load() < from + 1000) std::this_thread::sleep_for(std::chrono::microseconds(500));
    cpu += CpuSeconds() - before;
    frames += taken.load() - from;
  }
  state.counters["taken_per_made"] =
      static_cast<double>(frames) / static_cast<double>(FakeDevices::Get().frames("/dev/video0") - made);
  stop = true;
  producer.join();
  consumer.join();
  s.ioctl(fd, VIDIOC_STREAMOFF, &type);
  for (auto& m : maps) s.munmap(m.first, m.second);
  s.close(fd);
  close(wake);
  state.counters["cpu_ns_per_frame"] = frames ? cpu * 1e9 / static_cast<double>(frames) : 0;
  benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_PlainLoopFloor)->UseRealTime()->Unit(benchmark::kMillisecond);

// The rows of the fake-device table.
enum Row { kCapture, kApply, kBusy, kPermission, kRefusedFormat, kNoDevice, kRemoved, kRows };
const char* const kRowNames[] = {"capture", "apply", "busy", "permission", "refused_format", "no_device", "removed"};

// Runs events until done() or ms passed.
template <typename Done>
void Pump(Done done, int ms) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Halt on a worker while the GUI thread serves events, as the page does; its length in ms.
double HaltOnWorker(zx::CardManager* cm) {
  std::atomic<bool> done{false};
  QElapsedTimer clock;
  clock.start();
  std::thread worker([&] {
    cm->Halt();
    done = true;
  });
  while (!done) QApplication::processEvents(QEventLoop::AllEvents, 1);
  const double ms = clock.nsecsElapsed() / 1e6;
  worker.join();
  return ms;
}

void BM_PageRow(benchmark::State& state) {
  const Row row = static_cast<Row>(state.range(0));
  state.SetLabel(kRowNames[row]);
  FakeBehaviour b;
  b.frameIntervalUs = 33333;
  if (row == kBusy) b.heldElsewhere = true;
  if (row == kPermission) b.openErrno = EACCES;
  if (row == kRemoved) b.removeAfterFrames = 15;
  double stall = 0, halt = 0;
  for (auto _ : state) {
    Rig rig(b, row != kNoDevice);
    zx::CardManager* cm = rig.New();
    if (!cm) return state.SkipWithError("MgrV4l2.dll did not load from " ZX_BIN_DIR);
    Host host;
    Logger log;
    zantrix::test::QuietSettings settings;
    if (row == kRefusedFormat) settings.texts["Format1"] = "MJPG";
    const char* roles[4] = {};
    const zx::ModelSummary cx23885{0x4C03, 0};
    StallProbe probe;
    probe.Start();
    cm->Init(&host, roles, &cx23885, 1, &settings, &log);
    cm->ApplySettings();
    cm->Prepare();
    cm->Run();
    const bool captures = row == kCapture || row == kApply || row == kRemoved;
    Pump([&] { return captures ? FakeDevices::Get().frames("/dev/video0") >= 10 : log.errors > 0; }, 5000);
    if (row == kApply) {
      halt = std::max(halt, HaltOnWorker(cm));
      settings.integers["Width1"] = 352;
      settings.integers["Height1"] = 288;
      cm->ApplySettings();
      cm->Run();
      Pump([&] { return FakeDevices::Get().frames("/dev/video0") >= 20; }, 5000);
    }
    if (row == kRemoved) Pump([&] { return log.errors > 0; }, 5000);
    halt = std::max(halt, HaltOnWorker(cm));
    cm->Unprepare();
    cm->Release();
    stall = std::max(stall, probe.StopMs());
  }
  state.counters["max_stall_ms"] = stall;
  state.counters["halt_ms"] = halt;
}
BENCHMARK(BM_PageRow)->DenseRange(0, kRows - 1)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return zantrix::bench::RunOffscreenBenchmarks(argc, argv); }
