/*
 * Adds each value to a running total behind a virtual call.
 */
#include "callee.h"

namespace {
struct Callee final : BenchCallee {
  int count = 0;
  int Run(int value) override { return count += value; }
};
}  // namespace

BenchCallee* MakeBenchCallee() { return new Callee; }
