// The log window under a flood: 4 threads each print 100,000 short texts through their
// loggers while the window's thread runs its event loop. Reports the longest stall of that
// loop, the process's peak memory and how much text reached the panes.
//
//   QT_QPA_PLATFORM=offscreen bench/log_window_bench --benchmark_repetitions=5
//
// The goal for the longest stall is 20 ms, taken as the "max" row over the repetitions; the
// floors are the same writers with no window (NoWindowFlood) and the idle loop (IdleLoop).
// The stall is the longest gap of a 1 ms timer on the window's thread (stall_probe.h): a zero
// timer is an idle source of the event loop, which any steady flow of posted events holds off.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include "gui_bench_main.h"
#include "stall_probe.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "logging/log_window_pointer.h"
#include "logging/logger.h"
#include "ui/log_window.h"

namespace zantrix::logging {
namespace {

constexpr int kThreads = 4;

class NoOwner final : public LoggerOwner {
 public:
  const zx::ExtensionModule* FindComponentModule(void*) override { return nullptr; }
};

double PeakRssMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;  // kilobytes on Linux
}

double CurrentRssMb() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024.0) / 1024.0;
}

// range(0): loggers (1: all threads print through one, 4: each through its own);
// range(1): texts per thread. The long run takes a pane past its limit, so trimming shows.
void BM_LogWindowFlood(benchmark::State& state) {
  const int loggers = static_cast<int>(state.range(0));
  const int kTexts = static_cast<int>(state.range(1));
  double longestStallMs = 0, rssBefore = 0, rssAfter = 0, seconds = 0;
  long long charsShown = 0;
  for (auto _ : state) {
    rssBefore = CurrentRssMb();
    ui::LogWindow* window = ui::CreateTheLogWindow();
    NoOwner owner;
    std::vector<Logger*> group;
    for (int i = 0; i < loggers; ++i) group.push_back(new Logger(("Card " + std::to_string(i)).c_str(), &owner));
    group[0]->ShowLogWindow(1);  // a visible pane: painting is part of the cost
    // The window's first show (its fonts, its first paint) is over before the flood starts:
    // the stall measured is the flood's.
    {
      QEventLoop settle;
      QTimer::singleShot(100, &settle, &QEventLoop::quit);
      settle.exec();
    }

    std::atomic<int> running{kThreads};
    QElapsedTimer clock;
    clock.start();
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
      writers.emplace_back([&, t] {
        Logger* logger = group[t % loggers];
        for (int n = 0; n < kTexts; ++n) logger->Print("thread %d text %d", t, n);
        --running;
      });
    }

    // A 1 ms timer on the window's thread: its longest gap is the longest stall.
    QEventLoop loop;
    bench::StallProbe probe;
    probe.Start();
    QTimer done;
    done.setInterval(1);
    QObject::connect(&done, &QTimer::timeout, [&] {
      // The buffers are looked at once the writers have ended: their lock is the writers'
      // while they run, and waiting for it here would be a stall of the benchmark's own.
      if (running != 0) return;
      bool pending = false;
      for (int i = 0; i < window->paneCount(); ++i) pending |= window->pendingLength(i) > 0;
      if (!pending) loop.quit();
    });
    done.start();
    loop.exec();
    longestStallMs = std::max(longestStallMs, probe.StopMs());
    seconds = clock.nsecsElapsed() / 1e9;
    for (auto& w : writers) w.join();

    charsShown = 0;
    for (int i = 0; i < window->paneCount(); ++i) charsShown += window->pane(i)->document()->characterCount() - 1;
    rssAfter = CurrentRssMb();
    ui::DestroyTheLogWindow();
    for (Logger* l : group) l->Release();
  }
  state.counters["longest_stall_ms"] = longestStallMs;
  state.counters["peak_rss_MB"] = PeakRssMb();
  state.counters["rss_growth_MB"] = rssAfter - rssBefore;
  state.counters["texts_per_s"] = kThreads * kTexts / seconds;
  state.counters["chars_in_panes"] = static_cast<double>(charsShown);
}

// The floor: the same writers printing through the same loggers with no log window, while
// the window's thread runs the same loop; what the writers alone cost its timers on two cores.
void BM_NoWindowFlood(benchmark::State& state) {
  const int loggers = static_cast<int>(state.range(0));
  const int kTexts = static_cast<int>(state.range(1));
  double longestStallMs = 0;
  for (auto _ : state) {
    NoOwner owner;
    std::vector<Logger*> group;
    for (int i = 0; i < loggers; ++i) group.push_back(new Logger(("Card " + std::to_string(i)).c_str(), &owner));
    std::atomic<int> running{kThreads};
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
      writers.emplace_back([&, t] {
        Logger* logger = group[t % loggers];
        for (int n = 0; n < kTexts; ++n) logger->Print("thread %d text %d", t, n);
        --running;
      });
    }
    QEventLoop loop;
    bench::StallProbe probe;
    probe.Start();
    QTimer done;
    done.setInterval(1);
    QObject::connect(&done, &QTimer::timeout, [&] {
      if (running == 0) loop.quit();
    });
    done.start();
    loop.exec();
    longestStallMs = std::max(longestStallMs, probe.StopMs());
    for (auto& w : writers) w.join();
    for (Logger* l : group) l->Release();
  }
  state.counters["longest_stall_ms"] = longestStallMs;
}

// The other floor: the same loop with nothing else to do, for 200 ms.
void BM_IdleLoop(benchmark::State& state) {
  double longestStallMs = 0;
  for (auto _ : state) {
    QEventLoop loop;
    bench::StallProbe probe;
    probe.Start();
    QTimer::singleShot(200, &loop, &QEventLoop::quit);
    loop.exec();
    longestStallMs = std::max(longestStallMs, probe.StopMs());
  }
  state.counters["longest_stall_ms"] = longestStallMs;
}

BENCHMARK(BM_IdleLoop)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
BENCHMARK(BM_NoWindowFlood)
    ->ArgNames({"loggers", "texts"})
    ->Args({4, 100000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });

BENCHMARK(BM_LogWindowFlood)
    ->ArgNames({"loggers", "texts"})
    ->Args({1, 100000})
    ->Args({4, 100000})
    ->Args({1, 3000000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    // The stall goal is about the worst pass: with repetitions, report their maximum.
    ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });

}  // namespace
}  // namespace zantrix::logging

int main(int argc, char** argv) { return zantrix::bench::RunOffscreenBenchmarks(argc, argv); }
