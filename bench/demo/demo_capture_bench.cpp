// The demo card (DemoCapture) capturing 640 x 480 at 30 frames a second for two seconds, with
// DemoPreview (Brighter on) and DemoStatus (its "Test pattern" view and status shown)
// attached through a host that forwards as the page does, on the GUI thread:
//   - delivered / produced: frames that reached the filter and plug-in against frames the
//     capture thread made (the rest were dropped because the GUI had not taken them);
//   - cpu_us_per_frame: the process's CPU time per produced frame (capture thread and GUI
//     thread: the view, the filter's brightened preview, the plug-in's views), against the
//     unavoidable work of rendering one 640 x 480 frame, measured in the same run, as cpu_ratio;
//   - max_stall_ms: the longest the GUI event loop went without serving a 1 ms timer (report
//     the max over repetitions; goal at most 20 ms).
//   demo_capture_bench --benchmark_repetitions=5
#include <benchmark/benchmark.h>
#include "gui_bench_main.h"
#include "stall_probe.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>

#include "demo/common/demo_views.h"
#include "platform/module_loader.h"
#include "support/host_doubles.h"
#include "zantrix/zantrix.h"

namespace {

namespace platform = zantrix::platform;

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

using zantrix::bench::StallProbe;

// The logger: keeps the card manager's "produced, dropped" line.
class Logger final : public zantrix::test::QuietLogger {
 public:
  int produced = 0;

 protected:
  void Line(int32_t, const char* text) override {
    int p = 0, d = 0;
    if (std::sscanf(text, "DemoCapture: %d frame(s) produced, %d dropped", &p, &d) == 2) produced = p;
  }
};

// Forwards as the page does: the card manager's values to the filter, its events to the plug-in.
class Host final : public zantrix::test::QuietHost {
 public:
  int32_t ZX_CALL ForwardToFilters(int32_t, const int32_t* perMedia, int32_t arg) override {
    if (filter) filter->OnMediaValues(1, perMedia, arg);
    ++delivered;
    return 1;
  }
  int32_t ZX_CALL ForwardToPlugIns(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) override {
    if (plugIn) plugIn->OnHostEvent(a, b, c, d, e);
    return 0;
  }
  zx::Filter* filter = nullptr;
  zx::PlugIn* plugIn = nullptr;
  int delivered = 0;
};

template <typename T>
T* Create(platform::ModuleHandle module, const zx::Guid& iid) {
  auto create = reinterpret_cast<CreateInstanceFn>(platform::FindExport(module, zx::kCreateInstanceName));
  void* out = nullptr;
  return create && create(&iid, &out) == zx::S_OK ? static_cast<T*>(out) : nullptr;
}

platform::ModuleHandle Load(const char* relative) {
  return platform::LoadModule((std::string(ZX_BIN_DIR) + "/" + relative).c_str());
}

zx::ZxWindow HandleOf(QWidget& w) { return static_cast<zx::ZxWindow>(w.winId()); }

double Max(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

void BM_DemoCapture30Fps(benchmark::State& state) {
  platform::ModuleHandle cmModule = Load("CardManagers/MgrKolbe.dll");
  platform::ModuleHandle filterModule = Load("Filters/DemoPreview.dll");
  platform::ModuleHandle plugInModule = Load("Plug-Ins/DemoStatus.dll");
  auto* cm = Create<zx::CardManager>(cmModule, zx::IID_CardManager);
  auto* filter = Create<zx::Filter>(filterModule, zx::IID_Filter);
  auto* plugIn = Create<zx::PlugIn>(plugInModule, zx::IID_PlugIn);
  if (!cm || !filter || !plugIn) {
    state.SkipWithError("the demo extensions did not load from " ZX_BIN_DIR);
    return;
  }
  Host host;
  Logger log;
  zantrix::test::QuietSettings settings;
  settings.integers["FrameInterval"] = 33;
  host.filter = filter;
  host.plugIn = plugIn;
  const char* roles[4] = {};
  cm->Init(&host, roles, nullptr, 0, &settings, &log);
  zx::MediaDescriptor* inputs[zx::kMaxMediaOutputs] = {};
  int32_t count = 0;
  cm->GetMedia(&count, inputs);
  filter->Init(&host, &settings, &log, 1, inputs);
  plugIn->Init(&host, cm, &settings, &log);
  QWidget mainWindow, viewWindow;
  mainWindow.resize(1300, 500);
  viewWindow.resize(640, 480);
  mainWindow.show();
  viewWindow.show();
  auto* provider = zx::QueryAs<zx::ViewProvider>(plugIn, zx::IID_ViewProvider).Detach();
  zx::Component* parts[] = {cm, filter, plugIn};
  for (zx::Component* c : parts) c->ApplySettings();
  cm->ShowView(HandleOf(mainWindow), zx::Rect{0, 0, 640, 480}, 0, 0, 0);
  filter->ShowView(HandleOf(mainWindow), zx::Rect{650, 0, 970, 240}, 0, 0, 0);
  plugIn->ShowView(HandleOf(mainWindow), zx::Rect{650, 250, 1290, 490}, 0, 0, 0);
  provider->CreateView(0, HandleOf(viewWindow), zx::Rect{0, 0, 640, 480});
  int32_t on = 1;
  filter->OnCommand(0, &on);  // Brighter

  StallProbe probe;
  double stall = 0, produced = 0, delivered = 0, cpu = 0;
  for (auto _ : state) {
    host.delivered = 0;
    for (zx::Component* c : parts) c->Prepare();
    probe.Start();
    const double cpu0 = CpuSeconds();
    for (zx::Component* c : parts) c->Run();
    QEventLoop loop;
    QTimer::singleShot(2000, &loop, &QEventLoop::quit);
    loop.exec();
    for (zx::Component* c : parts) c->Halt();  // GUI thread here; the page would use its worker
    cpu += CpuSeconds() - cpu0;
    stall = std::max(stall, probe.StopMs());
    for (zx::Component* c : parts) c->Unprepare();
    produced += log.produced;
    delivered += host.delivered;
  }
  state.counters["produced"] = produced / state.iterations();
  state.counters["delivered"] = delivered / state.iterations();
  state.counters["delivered_ratio"] = produced > 0 ? delivered / produced : 0;
  state.counters["cpu_us_per_frame"] = produced > 0 ? cpu / produced * 1e6 : 0;
  state.counters["max_stall_ms"] = stall;
  // The floor in this run: rendering the frames alone.
  const double floor0 = CpuSeconds();
  for (int32_t n = 1; n <= 60; ++n) benchmark::DoNotOptimize(zantrix::demo::RenderTestPattern(n, 0, 640, 480));
  const double floorPerFrame = (CpuSeconds() - floor0) / 60;
  state.counters["floor_us_per_frame"] = floorPerFrame * 1e6;
  state.counters["cpu_ratio"] = produced > 0 && floorPerFrame > 0 ? cpu / produced / floorPerFrame : 0;

  provider->DestroyView(0);
  provider->Release();
  for (zx::Component* c : parts) c->Release();
  // The modules stay loaded: Qt may still hold a paint event for a view of theirs.
}

// The unavoidable work of one frame: rendering the 640 x 480 test pattern.
void BM_FloorRender(benchmark::State& state) {
  int32_t frame = 0;
  for (auto _ : state) benchmark::DoNotOptimize(zantrix::demo::RenderTestPattern(++frame, 0, 640, 480));
}

BENCHMARK(BM_FloorRender)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK(BM_DemoCapture30Fps)->Unit(benchmark::kMillisecond)->Iterations(1)->ComputeStatistics("max", Max);

}  // namespace

int main(int argc, char** argv) { return zantrix::bench::RunOffscreenBenchmarks(argc, argv); }
