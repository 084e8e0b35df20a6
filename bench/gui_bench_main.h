// The main of a benchmark that needs widgets: an application on the offscreen platform, so
// it runs without a display, then the benchmarks as the command line asks.
#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>

namespace zantrix::bench {

inline int RunOffscreenBenchmarks(int argc, char** argv) {
  static char arg1[] = "-platform", arg2[] = "offscreen";
  char* qtArgv[] = {argv[0], arg1, arg2, nullptr};
  int qtArgc = 3;
  QApplication application(qtArgc, qtArgv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace zantrix::bench
