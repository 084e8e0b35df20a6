// FileLog::LogEx lines per second against the bare cost its rule makes unavoidable: open
// for appending, write the line, close, for every line. Same line, same folder, same run.
//
//   bench/logging_bench --benchmark_min_time=2
#include <benchmark/benchmark.h>
#include <fcntl.h>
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
  // A floor file named like the log file, so that the path the kernel walks is as long.
  std::string Floor(const char* tag) const {
    std::string name = state.fileName();
    return folder + "/" + name.replace(0, std::strlen(tag), tag);
  }
};

Setup& TheSetup() {
  static Setup setup;
  return setup;
}

// What LogEx writes for the line of BM_LogEx, byte for byte in length and form.
const char kLine[] = "[INFO] [ Demo] [        Filt] [2007-06-29 14:03:07.045] frame 12345 dropped\r\n";

// The floor: the system calls every line costs by rule, nothing else.
void RawAppend(const char* path) {
  int fd = ::open(path, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  benchmark::DoNotOptimize(::write(fd, kLine, sizeof kLine - 1));
  ::close(fd);
}

void BM_RawAppend(benchmark::State& state) {
  const std::string path = TheSetup().Floor("RawLoop");
  for (auto _ : state) RawAppend(path.c_str());
  state.SetItemsProcessed(state.iterations());
}

// The floor under the one lock: on 8 threads its throughput is that of one thread's
// critical section, the most any serialised writer can reach.
void BM_RawAppendLocked(benchmark::State& state) {
  static std::mutex lock;
  const std::string path = TheSetup().Floor("RawLock");
  for (auto _ : state) {
    std::lock_guard<std::mutex> hold(lock);
    RawAppend(path.c_str());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_LogEx(benchmark::State& state) {
  Setup& setup = TheSetup();
  zx::FileLog* log = setup.logger;
  for (auto _ : state) log->LogEx(&setup.owner, zx::kLogInfo, 1, 1, "frame %d dropped", 12345);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_RawAppend)->Threads(1)->UseRealTime();
BENCHMARK(BM_RawAppendLocked)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_LogEx)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
}  // namespace zantrix::logging

BENCHMARK_MAIN();
