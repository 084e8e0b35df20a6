// Capture released on the Home tab with every device page the page arrays hold (7 beside the
// home page, of the layout's 8 card managers) whose card managers each take 100 ms to halt. The pages stop one after
// the other, each on a worker while the GUI thread pumps:
//   - max_stall_ms: the longest the GUI event loop went without serving a 1 ms timer while
//     the stop ran (report the max over repetitions; goal at most 20 ms);
//   - the time of the whole stop, against FloorHalts: the same seven 100 ms halts run through
//     the same worker-and-pump, with no page around them (7 x 100 ms and a little).
//   home_capture_bench --benchmark_repetitions=10
#include <benchmark/benchmark.h>
#include "gui_bench_main.h"
#include "stall_probe.h"

#include <unistd.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "app/main_dialog.h"
#include "devicepage/halt_worker.h"
#include "devicepage/home_page.h"
#include "eight_pages_layout.h"
#include "extensions/extension_registry.h"
#include "fixtures/recorder.h"
#include "support/scripted_prompts.h"

namespace {

namespace recorder = zantrix::test::recorder;
constexpr auto kHalt = std::chrono::milliseconds(100);

using zantrix::bench::StallProbe;

struct Program {
  Program() : layout(zantrix::bench::MakeEightPagesLayout(ZX_BENCH_LAYOUT)), registry(layout.exeFolder) {
    std::filesystem::current_path(layout.workFolder);
    environment.executableFolder = layout.exeFolder;
    environment.homeFolder = layout.workFolder;
    environment.prompts = &prompts;
    environment.sysfsRoot = layout.sysfsRoot;
    dialog = std::make_unique<zantrix::app::MainDialog>(environment, registry);
    dialog->Create();
    dialog->Initialise();
    for (int i = 1; i <= 8; ++i)
      recorder::OnCall("BenchCard" + std::to_string(i) + ".Halt",
                       [](const recorder::Call&) { std::this_thread::sleep_for(kHalt); });
  }
  zantrix::bench::EightPagesLayout layout;
  zantrix::test::ScriptedPrompts prompts;
  zantrix::app::AppEnvironment environment;
  zantrix::extensions::ExtensionRegistry registry;
  std::unique_ptr<zantrix::app::MainDialog> dialog;
};

Program& TheProgram() {
  static Program program;
  return program;
}

double Max(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

void BM_HomeCaptureStop(benchmark::State& state) {
  Program& p = TheProgram();
  zantrix::devicepage::HomePage* home = p.dialog->homePage();
  if (!home || p.dialog->pageCount() != zantrix::app::MainDialog::kMaxPages) {
    std::string why = "the layout did not give 8 device pages: " + std::to_string(p.dialog->pageCount());
    for (const auto& m : p.prompts.messages) why += " / " + m.text;
    state.SkipWithError(why.c_str());
    return;
  }
  StallProbe probe;
  double stall = 0;
  for (auto _ : state) {
    state.PauseTiming();
    p.dialog->SetCaptureButtonPressed(true);
    home->Capture(0);
    p.dialog->SetCaptureButtonPressed(false);
    probe.Start();
    state.ResumeTiming();
    home->Capture(0);  // as the released button sends it
    state.PauseTiming();
    stall = std::max(stall, probe.StopMs());
    state.ResumeTiming();
  }
  state.counters["max_stall_ms"] = stall;
  state.counters["device_pages"] = p.dialog->pageCount() - 1;
}

void BM_FloorHalts(benchmark::State& state) {
  TheProgram();  // the same application state
  for (auto _ : state)
    for (int i = 1; i < zantrix::app::MainDialog::kMaxPages; ++i)
      zantrix::devicepage::RunHaltOnWorker([] { std::this_thread::sleep_for(kHalt); });
}

BENCHMARK(BM_FloorHalts)->Unit(benchmark::kMillisecond)->Iterations(1)->ComputeStatistics("max", Max);
BENCHMARK(BM_HomeCaptureStop)->Unit(benchmark::kMillisecond)->Iterations(1)->ComputeStatistics("max", Max);

}  // namespace

int main(int argc, char** argv) { return zantrix::bench::RunOffscreenBenchmarks(argc, argv); }
