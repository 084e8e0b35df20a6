// zantrix --inspect on two layouts, each against its floor in the same run: the demo layout
// (the program's own folder with the demo modules beside it: 2 card managers, 3 filters, 1
// plug-in) and the start-up benchmark's (8 card managers, 16 filters, 16 plug-ins). The floor
// (scan_floor) lists the same folders, loads the same modules and calls their information
// export, written apart from the program's code. Whole processes, from fork to exit, with
// single runs of all cases shuffled so that a slow spell of the machine does not fall on one
// case alone. Version is zantrix --version, the program's own start and end without any work:
//   inspect_bench --benchmark_repetitions=30   (interleaving is on unless turned off)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// An empty current folder: no settings file and no model file, as on a fresh machine.
const std::string& WorkFolder() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/zantrix-inspect-bench-XXXXXX";
    return std::string(mkdtemp(pattern) ? pattern : "/tmp");
  }();
  return folder;
}

// Seconds from fork to the child's end; negative when it did not exit normally with one of
// the codes allowed.
double RunOnce(const std::vector<std::string>& args, int maxCode) {
  // Made here, not in the child: one folder for every run.
  const std::string& work = WorkFolder();
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    if (chdir(work.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) > maxCode) return -1;
  return seconds;
}

void Run(benchmark::State& state, const std::vector<std::string>& args, int maxCode) {
  for (auto _ : state) {
    double seconds = RunOnce(args, maxCode);
    if (seconds < 0) {
      state.SkipWithError("the child failed");
      return;
    }
    state.SetIterationTime(seconds);
  }
}

void BM_ScanFloor40(benchmark::State& state) { Run(state, {ZX_SCAN_FLOOR, ZX_BENCH_LAYOUT}, 0); }
void BM_ScanFloorDemo(benchmark::State& state) { Run(state, {ZX_SCAN_FLOOR, ZX_DEMO_LAYOUT}, 0); }

// Exit status 1: the work folder has no model file.
void BM_Inspect40(benchmark::State& state) { Run(state, {ZX_ZANTRIX, "--inspect", "--layout", ZX_BENCH_LAYOUT}, 1); }
void BM_InspectDemo(benchmark::State& state) { Run(state, {ZX_ZANTRIX, "--inspect", "--layout", ZX_DEMO_LAYOUT}, 1); }

void BM_InspectJson40(benchmark::State& state) {
  Run(state, {ZX_ZANTRIX, "--inspect", "--json", "--layout", ZX_BENCH_LAYOUT}, 1);
}

// The same program doing nothing but start and end: what loading its libraries costs.
void BM_Version(benchmark::State& state) { Run(state, {ZX_ZANTRIX, "--version"}, 0); }

#define ZX_PROCESS(name) BENCHMARK(name)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)
ZX_PROCESS(BM_ScanFloorDemo);
ZX_PROCESS(BM_InspectDemo);
ZX_PROCESS(BM_ScanFloor40);
ZX_PROCESS(BM_Inspect40);
ZX_PROCESS(BM_InspectJson40);
ZX_PROCESS(BM_Version);

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  static char repetitions[] = "--benchmark_repetitions=30";
  args.insert(args.begin() + 1, {interleave, repetitions});
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (WorkFolder() != "/tmp") rmdir(WorkFolder().c_str());  // empty: --inspect writes nothing
  return 0;
}
