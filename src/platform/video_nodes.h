// The video devices a PCI function's driver made for it: the video4linux children of the
// function in sysfs, as the device paths a program opens.
#pragma once

#include <string>
#include <vector>

namespace zantrix::platform {

// "/dev/videoN" for each <sysfsRoot>/bus/pci/devices/<address>/video4linux/videoN, in node
// order; empty when the function has none (no driver bound, or one that makes no video device).
std::vector<std::string> VideoNodesOf(const std::string& sysfsRoot, const std::string& address);

}  // namespace zantrix::platform
