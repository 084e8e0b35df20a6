// From process start to the first shown main window, with full extension folders, against a
// bare dialog of the same size started the same way in the same run.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

const std::string& WorkFolder() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/zantrix-startup-XXXXXX";
    return std::string(mkdtemp(pattern) ? pattern : "/tmp");
  }();
  return folder;
}

// Forks and runs argv; returns seconds until the child printed its "window:" line, then
// waits for it to end. A negative result means the child never showed a window.
double TimeToWindow(const std::vector<std::string>& args) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    freopen("/dev/null", "w", stderr);
    // A working folder (and home) of its own: the settings file and log folder go there.
    if (chdir(WorkFolder().c_str()) != 0) _exit(126);
    setenv("HOME", WorkFolder().c_str(), 1);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(fds[1]);
  std::string seen;
  char buf[256];
  double elapsed = -1;
  while (true) {
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, static_cast<size_t>(n));
    if (elapsed < 0 && seen.find("window:") != std::string::npos)
      elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return elapsed;
}

void Run(benchmark::State& state, const std::vector<std::string>& args) {
  for (auto _ : state) {
    double seconds = TimeToWindow(args);
    if (seconds < 0) {
      state.SkipWithError("the program showed no window");
      return;
    }
    state.SetIterationTime(seconds);
  }
}

void BM_ZantrixFullFolders(benchmark::State& state) {
  Run(state, {ZX_DRIVER, "--exe-folder", ZX_BENCH_LAYOUT, "--lock-folder", "/tmp", "--answer", "yes",
              "--close-after-ms", "0"});
}

// The same program with empty extension folders: what the modules themselves cost.
void BM_ZantrixEmptyFolders(benchmark::State& state) {
  Run(state, {ZX_DRIVER, "--exe-folder", ZX_EMPTY_LAYOUT, "--lock-folder", "/tmp", "--answer", "yes",
              "--close-after-ms", "0"});
}

void BM_BareDialog(benchmark::State& state) { Run(state, {ZX_BARE_DIALOG}); }

BENCHMARK(BM_BareDialog)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_ZantrixEmptyFolders)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_ZantrixFullFolders)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace

BENCHMARK_MAIN();
