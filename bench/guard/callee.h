// An extension object as the host sees one: a virtual call into a shared library.
#pragma once

struct BenchCallee {
  virtual ~BenchCallee() = default;
  virtual int Run(int value) = 0;
};

BenchCallee* MakeBenchCallee();
