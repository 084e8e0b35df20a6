/*
 * Finds video nodes by resolving each class entry's device link and keeping those that land
 * exactly on a PCI function's folder. Filters run from cheap to costly: the node's name, the shape
 * of the folder name, then a second path resolution. Entries that fail are skipped silently, and a
 * missing class folder gives an empty list.
 */
#include "shipped/v4l2/video_nodes.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace zantrix::v4l2 {
namespace {

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? resolved : "";
}

std::string LinkName(const std::string& path) {
  char buffer[PATH_MAX];
  // readlink adds no terminator, so one byte is kept free for it.
  const ssize_t n = readlink(path.c_str(), buffer, sizeof buffer - 1);
  if (n <= 0) return "";
  buffer[n] = '\0';
  const char* slash = std::strrchr(buffer, '/');
  return slash ? slash + 1 : buffer;
}

bool LooksLikePciAddress(const std::string& name) {
  unsigned domain = 0, bus = 0, slot = 0, function = 0;
  char end = 0;
  // The trailing %c catches leftovers: "0000:03:00.0" converts 4 fields, "0000:03:00.0x" converts
  // 5 and is refused.
  return std::sscanf(name.c_str(), "%x:%x:%x.%x%c", &domain, &bus, &slot, &function, &end) == 4;
}

}  // namespace

std::vector<VideoNode> FindVideoNodes(const std::string& sysfsRoot) {
  std::vector<std::pair<int, VideoNode>> found;
  const std::string classFolder = sysfsRoot + "/class/video4linux";
  DIR* dir = opendir(classFolder.c_str());
  if (!dir) return {};
  while (dirent* e = readdir(dir)) {
    int number = -1;
    char end = 0;
    // Exactly one conversion means nothing follows the number: "video0" passes, "video0x" gives 2.
    if (std::sscanf(e->d_name, "video%d%c", &number, &end) != 1 || number < 0) continue;
    const std::string device = RealPath(classFolder + "/" + e->d_name + "/device");
    const size_t slash = device.rfind('/');
    const std::string pci = slash == std::string::npos ? device : device.substr(slash + 1);
    if (!LooksLikePciAddress(pci)) continue;
    // The device is that function itself, not another of the same name.
    const std::string function = sysfsRoot + "/bus/pci/devices/" + pci;
    if (RealPath(function) != device) continue;
    found.push_back({number, {"/dev/" + std::string(e->d_name), pci, LinkName(function + "/driver")}});
  }
  closedir(dir);
  // readdir promises no order; sorting by number puts video2 before video10, which sorting by name
  // would not.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<VideoNode> out;
  for (auto& f : found) out.push_back(std::move(f.second));
  return out;
}

std::vector<std::string> VideoNodesOf(const std::vector<VideoNode>& nodes, const std::string& address) {
  std::vector<std::string> out;
  for (const VideoNode& n : nodes)
    if (n.pci == address) out.push_back(n.path);
  return out;
}

}  // namespace zantrix::v4l2
