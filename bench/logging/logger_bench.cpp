// FileLog::LogEx lines per second against the bare cost its rule makes unavoidable: open
// for appending, write the line, close, for every line. Same line, same folder, same run.
//
//   bench/logging_bench --benchmark_min_time=2
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>

#include "logging/logger.h"
#include "zantrix/ref_ptr.h"

namespace zantrix::logging {
namespace {

class BenchOwner final : public LoggerOwner {
 public:
  BenchOwner() {
    module_.kind = zx::kFilter;
    std::strcpy(module_.name, "Filt");
  }
  const zx::ExtensionModule* FindComponentModule(void* key) override { return key == this ? &module_ : nullptr; }

 private:
  zx::ExtensionModule module_{};
};

struct Setup {
  std::string folder;
  BenchOwner owner;
  LogState state;
  Logger* logger = nullptr;

  Setup() {
    char pattern[] = "/tmp/zantrix-bench-XXXXXX";
    folder = mkdtemp(pattern);
    state.BuildFileName(platform::DefaultClock().Now());
    state.SetFolder(folder.c_str());
    state.enable = 1;
    state.level = 7;
    logger = new Logger("Demo", &owner, platform::DefaultClock(), state);
  }
  ~Setup() {
    logger->Release();
    std::filesystem::remove_all(folder);
  }
  std::string File(const char* name) const { return folder + "/" + name; }
};

Setup& TheSetup() {
  static Setup setup;
  return setup;
}

// What LogEx writes for the line of BM_LogEx, byte for byte in length and form.
const char kLine[] = "[INFO] [ Demo] [        Filt] [2007-06-29 14:03:07.045] frame 12345 dropped\r\n";

void BM_BareAppend(benchmark::State& state) {
  const std::string path = TheSetup().File("bare.txt");
  for (auto _ : state) {
    FILE* f = std::fopen(path.c_str(), "a+");
    std::fwrite(kLine, 1, sizeof kLine - 1, f);
    std::fclose(f);
  }
  state.SetItemsProcessed(state.iterations());
}

// The bare loop serialised as the log lock serialises lines: what the lock itself costs.
void BM_BareAppendLocked(benchmark::State& state) {
  static std::mutex lock;
  const std::string path = TheSetup().File("bare-locked.txt");
  for (auto _ : state) {
    std::lock_guard<std::mutex> hold(lock);
    FILE* f = std::fopen(path.c_str(), "a+");
    std::fwrite(kLine, 1, sizeof kLine - 1, f);
    std::fclose(f);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_LogEx(benchmark::State& state) {
  Setup& setup = TheSetup();
  zx::FileLog* log = setup.logger;
  for (auto _ : state) log->LogEx(&setup.owner, zx::kLogInfo, 1, 1, "frame %d dropped", 12345);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_BareAppend)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_BareAppendLocked)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_LogEx)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
}  // namespace zantrix::logging

BENCHMARK_MAIN();
