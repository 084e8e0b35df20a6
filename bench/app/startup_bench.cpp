// From process start to the first shown main window, case by case against its floor: a bare
// dialog of the same size started the same way in the same run, that loads the same modules
// and calls their information export, reads the same settings files, parses the same model
// file and reads the same PCI devices' "uevent" (bare_dialog.cpp).
//
// Cases: empty extension folders, the demo extensions, the 40-module bench layout, 8 card
// managers of which 7 get pages, and the 40 modules with a 5,000-model "ModelsNew.xml" and
// the machine's own PCI devices. The floors read the settings files an earlier run left, so
// the first repetitions of each case (which create them) are best left out of a reading. Every case is one start per
// repetition, and the repetitions of all cases run shuffled, so that a slow spell of the
// machine does not fall on one case alone:
//   startup_bench --benchmark_repetitions=30   (interleaving is on unless turned off)
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../hwid/model_file_generator.h"
#include "eight_pages_layout.h"

namespace {

std::string MakeFolder() { return zantrix::bench::MakeTemporaryFolder("zantrix-startup"); }

// The working folder (and home) of the runs without a model file.
const std::string& WorkFolder() {
  static const std::string folder = MakeFolder();
  return folder;
}

// The same with a 5,000-model "ModelsNew.xml" in it.
const std::string& ModelsFolder() {
  static const std::string folder = [] {
    std::string f = MakeFolder();
    std::ofstream(f + "/ModelsNew.xml", std::ios::binary) << zantrix::bench::GenerateModelFile(5000);
    return f;
  }();
  return folder;
}

// The working folder of the demo runs: the program's own extensions beside it.
const std::string& DemoFolder() {
  static const std::string folder = MakeFolder();
  return folder;
}

// One layout for the eight-page case and its floor, so that both read the same files.
const zantrix::bench::EightPagesLayout& EightPages() {
  static const zantrix::bench::EightPagesLayout layout = zantrix::bench::MakeEightPagesLayout(ZX_BENCH_LAYOUT);
  return layout;
}

// Forks and runs argv; returns seconds until the child printed its "window:" line, then
// waits for it to end. A negative result means the child never showed a window.
double TimeToWindow(const std::vector<std::string>& args, const std::string& folder) {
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
    if (chdir(folder.c_str()) != 0) _exit(126);
    setenv("HOME", folder.c_str(), 1);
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

void Run(benchmark::State& state, const std::vector<std::string>& args, const std::string& folder = WorkFolder()) {
  for (auto _ : state) {
    double seconds = TimeToWindow(args, folder);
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

// The same 40 modules with the crash guard on: every call into them recorded, the watchdog
// running; the state folder is made once and kept (as on a user's machine).
const std::string& StateFolder() {
  static const std::string folder = MakeFolder() + "/state";
  return folder;
}

void BM_ZantrixFullFoldersGuarded(benchmark::State& state) {
  Run(state, {ZX_DRIVER, "--exe-folder", ZX_BENCH_LAYOUT, "--lock-folder", "/tmp", "--answer", "yes",
              "--close-after-ms", "0", "--state-folder", StateFolder()});
}

// The program's own demo extensions, as the program package installs them.
void BM_ZantrixDemo(benchmark::State& state) {
  Run(state,
      {ZX_DRIVER, "--exe-folder", ZX_DEMO_LAYOUT, "--lock-folder", "/tmp", "--answer", "yes", "--close-after-ms", "0"},
      DemoFolder());
}

// The same program with empty extension folders: what the modules themselves cost.
void BM_ZantrixEmptyFolders(benchmark::State& state) {
  Run(state, {ZX_DRIVER, "--exe-folder", ZX_EMPTY_LAYOUT, "--lock-folder", "/tmp", "--answer", "yes",
              "--close-after-ms", "0"});
}

// With the model file in the current folder; the sysfs root is the machine's own.
void BM_ZantrixFullFoldersAndModels(benchmark::State& state) {
  Run(state,
      {ZX_DRIVER, "--exe-folder", ZX_BENCH_LAYOUT, "--lock-folder", "/tmp", "--answer", "yes", "--close-after-ms", "0"},
      ModelsFolder());
}

// 8 card managers selected, each page with 2 filters and 2 plug-ins (7 pages fit beside the
// home page), the home tree and both information lists filled; its floor is FloorEightPages.
void BM_ZantrixEightPages(benchmark::State& state) {
  static const zantrix::bench::EightPagesLayout& layout = EightPages();
  Run(state,
      {ZX_DRIVER, "--exe-folder", layout.exeFolder, "--lock-folder", "/tmp", "--answer", "yes", "--close-after-ms", "0",
       "--sysfs-root", layout.sysfsRoot},
      layout.workFolder);
}

void BM_ZantrixEightPagesGuarded(benchmark::State& state) {
  static const zantrix::bench::EightPagesLayout& layout = EightPages();
  Run(state,
      {ZX_DRIVER, "--exe-folder", layout.exeFolder, "--lock-folder", "/tmp", "--answer", "yes", "--close-after-ms", "0",
       "--sysfs-root", layout.sysfsRoot, "--state-folder", StateFolder()},
      layout.workFolder);
}

// The floors: the bare dialog doing what each case cannot leave out, case by case.
// The main window's size in pixels, asked once and untimed, so that no floor measures a font.
const std::vector<std::string>& DialogSize() {
  static const std::vector<std::string> size = [] {
    std::vector<std::string> words;
    if (FILE* p = popen(ZX_MAIN_WINDOW_SIZE " 2>/dev/null", "r")) {
      int w = 0, h = 0;
      if (std::fscanf(p, "%d %d", &w, &h) == 2) words = {"--size", std::to_string(w), std::to_string(h)};
      pclose(p);
    }
    if (words.empty()) {
      std::fprintf(stderr, "no main window size\n");
      std::exit(1);
    }
    return words;
  }();
  return size;
}

// The bare dialog reading the settings files a run of the program left in folder (the
// program's own and one per card manager), and what else extra names.
std::vector<std::string> Floor(const std::string& folder, std::vector<std::string> extra) {
  std::vector<std::string> args = {ZX_BARE_DIALOG};
  args.insert(args.end(), DialogSize().begin(), DialogSize().end());
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || name == "ModelsNew.xml" || name.size() < 4 ||
        name.compare(name.size() - 4, 4, ".xml") != 0)
      continue;
    args.push_back("--read");
    args.push_back(entry.path().string());
  }
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

void BM_FloorEmptyFolders(benchmark::State& state) { Run(state, Floor(WorkFolder(), {})); }

void BM_FloorDemo(benchmark::State& state) {
  Run(state, Floor(DemoFolder(), {"--modules", ZX_DEMO_LAYOUT}), DemoFolder());
}

void BM_FloorFullFolders(benchmark::State& state) { Run(state, Floor(WorkFolder(), {"--modules", ZX_BENCH_LAYOUT})); }

void BM_FloorEightPages(benchmark::State& state) {
  static const zantrix::bench::EightPagesLayout& layout = EightPages();
  Run(state,
      Floor(layout.workFolder, {"--modules", layout.exeFolder, "--model-file", layout.workFolder + "/ModelsNew.xml",
                                "--sysfs-root", layout.sysfsRoot}),
      layout.workFolder);
}

void BM_FloorFullFoldersAndModels(benchmark::State& state) {
  Run(state,
      Floor(ModelsFolder(),
            {"--modules", ZX_BENCH_LAYOUT, "--model-file", ModelsFolder() + "/ModelsNew.xml", "--sysfs-root", "/sys"}),
      ModelsFolder());
}

// One start per repetition: with interleaving the repetitions are shuffled one by one.
#define ZX_START_UP(name) BENCHMARK(name)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)
ZX_START_UP(BM_FloorEmptyFolders);
ZX_START_UP(BM_FloorDemo);
ZX_START_UP(BM_FloorFullFolders);
ZX_START_UP(BM_FloorEightPages);
ZX_START_UP(BM_FloorFullFoldersAndModels);
ZX_START_UP(BM_ZantrixEmptyFolders);
ZX_START_UP(BM_ZantrixDemo);
ZX_START_UP(BM_ZantrixFullFolders);
ZX_START_UP(BM_ZantrixFullFoldersGuarded);
ZX_START_UP(BM_ZantrixFullFoldersAndModels);
ZX_START_UP(BM_ZantrixEightPages);
ZX_START_UP(BM_ZantrixEightPagesGuarded);

}  // namespace

int main(int argc, char** argv) {
  // Shuffled single starts unless the command line says otherwise; 30 of each by default.
  std::vector<char*> args(argv, argv + argc);
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  static char repetitions[] = "--benchmark_repetitions=30";
  args.insert(args.begin() + 1, {interleave, repetitions});
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
