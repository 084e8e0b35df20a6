// The floor of zantrix --inspect: a process that does the scan a start does and nothing else.
#include <cstdio>
#include <string>

#include "extensions/extension_registry.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: scan_floor LAYOUT\n");
    return 2;
  }
  std::string folder = argv[1];
  if (folder.back() != '/') folder += '/';
  zantrix::extensions::ExtensionRegistry registry(folder);
  registry.ScanAll();
  return registry.Count(1) + registry.Count(2) + registry.Count(3) == 0 ? 1 : 0;
}
