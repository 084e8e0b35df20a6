// Runs the start-up scan for the permission tests in a child started as another user:
//   registry_probe <exe folder>   prints the count of each kind's table, one line
#include <cstdio>

#include "extensions/extension_registry.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: registry_probe <exe folder>\n");
    return 2;
  }
  zantrix::extensions::ExtensionRegistry registry(argv[1]);
  registry.ScanAll();
  for (int32_t kind = 1; kind <= 4; ++kind) std::printf("%s%d", kind > 1 ? " " : "", registry.Count(kind));
  return 0;
}
