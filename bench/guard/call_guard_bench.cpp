// What recording a call costs: one virtual call into a shared library, bare (the floor),
// inside a CallScope with no active record (tests, --inspect), and inside one with the
// record active and the watchdog looking (a program run), its key given or looked up from a
// registry record as the page's calls do.
//   call_guard_bench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "callee.h"
#include "extensions/extension_registry.h"
#include "guard/call_record.h"
#include "guard/crash_guard.h"
#include "guard/watchdog.h"

namespace {

using zantrix::guard::CallRecord;
using zantrix::guard::CallScope;
using zantrix::guard::ExtCall;

const zantrix::guard::ModuleId g_module = zantrix::guard::NewModuleId();

void BM_CallBare(benchmark::State& state) {
  std::unique_ptr<BenchCallee> callee(MakeBenchCallee());
  int v = 1;
  for (auto _ : state) benchmark::DoNotOptimize(callee->Run(v));
}

void BM_CallGuardedNoRecord(benchmark::State& state) {
  std::unique_ptr<BenchCallee> callee(MakeBenchCallee());
  int v = 1;
  for (auto _ : state) {
    CallScope scope(g_module, ExtCall::kOnTimer);
    benchmark::DoNotOptimize(callee->Run(v));
  }
}

// Runs the calls of state in a CallScope with the record active and the watchdog looking; key
// gives the call's key.
template <typename Key>
void CallGuarded(benchmark::State& state, Key key) {
  char folder[] = "/tmp/zantrix-guard-bench-XXXXXX";
  if (!mkdtemp(folder)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  std::string why;
  std::unique_ptr<CallRecord> record = CallRecord::Open(std::string(folder) + "/calls", why);
  if (!record) {
    state.SkipWithError(why.c_str());
    return;
  }
  record->Activate();
  zantrix::guard::NameModule(g_module, "/bench/Callee.dll");
  {
    zantrix::guard::Watchdog watchdog(*record, std::chrono::milliseconds(10000), [](const auto&) {});
    std::unique_ptr<BenchCallee> callee(MakeBenchCallee());
    int v = 1;
    for (auto _ : state) {
      CallScope scope(key(), ExtCall::kOnTimer);
      benchmark::DoNotOptimize(callee->Run(v));
    }
  }
  std::string path = record->path();
  record.reset();
  unlink(path.c_str());
  rmdir(folder);
}

void BM_CallGuarded(benchmark::State& state) {
  CallGuarded(state, [] { return g_module; });
}

void BM_CallGuardedByRecord(benchmark::State& state) {
  // A plug-in's place in a registry's tables, as the page holds its modules' records.
  zantrix::extensions::ExtensionRegistry registry("/bench/");
  const zx::ExtensionModule* plugIn = &registry.Record(zx::kPlugIn, 0);
  benchmark::DoNotOptimize(plugIn);
  CallGuarded(state, [plugIn] { return zantrix::extensions::ExtensionRegistry::ModuleIdOf(plugIn); });
}

// What a start of the program spends on the guard besides the calls: the state folder, the
// record opened, locked, mapped and cleared, the skip list read, the watchdog started, the
// skip list saved and everything closed again. Compare with the start-up benchmark.
void BM_GuardStartAndStop(benchmark::State& state) {
  char folder[] = "/tmp/zantrix-guard-bench-XXXXXX";
  if (!mkdtemp(folder)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string stateFolder = std::string(folder) + "/zantrix";
  for (auto _ : state) {
    std::unique_ptr<zantrix::guard::CrashGuard> guard = zantrix::guard::CrashGuard::Open(stateFolder, stderr);
    if (!guard) {
      state.SkipWithError("the guard did not open");
      break;
    }
    guard->AskAboutLastRun(nullptr, "/bench/");
    guard->Arm(std::chrono::milliseconds(10000));
    guard->SaveSkipList();
    guard->StartupDone();
  }
  std::system(("rm -rf " + std::string(folder)).c_str());
}

BENCHMARK(BM_CallBare);
BENCHMARK(BM_CallGuardedNoRecord);
BENCHMARK(BM_CallGuarded);
BENCHMARK(BM_CallGuardedByRecord);
BENCHMARK(BM_GuardStartAndStop)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
