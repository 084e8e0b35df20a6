// The V4L2 video devices of the machine's PCI functions, as sysfs shows them: the entries of
// class/video4linux whose device is a PCI function, with the driver bound to it. The V4L2
// card manager opens what this finds, and zantrix --inspect names the same devices.
#pragma once

#include <string>
#include <vector>

namespace zantrix::v4l2 {

struct VideoNode {
  std::string path;    // "/dev/video0"
  std::string pci;     // the function's address, "0000:03:00.0"
  std::string driver;  // the function's bound driver ("cx23885"), empty when none is
};

// Each <sysfsRoot>/class/video4linux/videoN whose device link leads to a PCI function (one of
// <sysfsRoot>/bus/pci/devices), in node order. A node whose device is anything else (a USB
// camera below a PCI host controller, say) is not a PCI card's and is left out.
std::vector<VideoNode> FindVideoNodes(const std::string& sysfsRoot);

// The paths of those of nodes that belong to the function at address, in node order.
std::vector<std::string> VideoNodesOf(const std::vector<VideoNode>& nodes, const std::string& address);

}  // namespace zantrix::v4l2
