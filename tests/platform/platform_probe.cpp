// Runs platform calls for the permission tests in a child started as another user.
//   platform_probe lock <folder> <name> <n>   takes n locks of that name at once and prints
//                                             each one's LockState as a number
//   platform_probe scan <exe folder> <folder> prints the names the extension scan yields
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/folder_scan.h"
#include "platform/instance_lock.h"

int main(int argc, char** argv) {
  using namespace zantrix::platform;
  if (argc == 5 && std::strcmp(argv[1], "lock") == 0) {
    std::vector<std::unique_ptr<InstanceLock>> locks;
    for (int i = 0; i < std::atoi(argv[4]); ++i) {
      locks.push_back(std::make_unique<InstanceLock>(argv[2]));
      std::printf("%s%d", i ? " " : "", static_cast<int>(locks.back()->Create(argv[3])));
    }
    return 0;
  }
  if (argc == 4 && std::strcmp(argv[1], "scan") == 0) {
    FolderScan scan(argv[2]);
    scan.Open(argv[3], "*.dll", 0x812);
    FindRecord record;
    while (scan.Next(nullptr, &record)) std::printf("%s\n", record.name);
    return 0;
  }
  std::fprintf(stderr, "usage: platform_probe lock <folder> <name> <n> | scan <exe folder> <folder>\n");
  return 2;
}
