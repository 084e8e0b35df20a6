/*
 * Gathers matching directory entries as pairs of number and path, sorts them, then returns the
 * paths alone.
 */
#include "platform/video_nodes.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace zantrix::platform {

std::vector<std::string> VideoNodesOf(const std::string& sysfsRoot, const std::string& address) {
  std::vector<std::pair<int, std::string>> found;
  DIR* dir = opendir((sysfsRoot + "/bus/pci/devices/" + address + "/video4linux").c_str());
  if (!dir) return {};
  while (dirent* e = readdir(dir)) {
    int number = -1;
    char end = 0;
    // A result of 1 means nothing follows the digits: "video2" gives 1, "video2x" fills end too,
    // gives 2 and is skipped.
    if (std::sscanf(e->d_name, "video%d%c", &number, &end) == 1 && number >= 0)
      found.emplace_back(number, std::string("/dev/") + e->d_name);
  }
  closedir(dir);
  // Pairs compare by number first, so video2 comes before video10, which text order would reverse.
  std::sort(found.begin(), found.end());
  std::vector<std::string> out;
  for (auto& f : found) out.push_back(std::move(f.second));
  return out;
}

}  // namespace zantrix::platform
