#include "platform/pci_devices.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/file_io.h"
#include "util/hex.h"

namespace zantrix::platform {
namespace {

// A PCI uevent is a few hundred bytes; one that fills this buffer is not one.
constexpr size_t kMaxUeventSize = 4096;
// The revision file holds "0x%02x\n"; anything longer is not a revision file.
constexpr size_t kMaxIdFileSize = 32;

// One read of a small regular file below folder: sysfs hands out an attribute whole, and a
// full buffer means the file is not what it should be. Opened without blocking and refused
// unless it is a regular file, so that a FIFO planted in the tree cannot stall the scan.
ssize_t ReadSmallFile(int folder, const char* path, char* buffer, size_t size) {
  OpenedFile file = OpenRegularFile(path, 0, folder);
  if (file.status != ReadFileStatus::kRead) return -1;
  ssize_t n;
  do {
    n = read(file.fd, buffer, size);
  } while (n < 0 && errno == EINTR);
  if (n >= 0 && static_cast<size_t>(n) >= size) n = -1;
  close(file.fd);
  return n;
}

// Hex digits only, at least one, the value at most max.
bool ParseHexDigits(std::string_view text, uint32_t max, uint32_t& value) {
  std::optional<uint32_t> v = util::ParseHexDigits(text);
  if (!v || *v > max) return false;
  value = *v;
  return true;
}

// "0x" and hex digits, an optional line end and nothing else.
bool ParseIdText(std::string_view text, uint32_t max, uint32_t& value) {
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  return ParseHexDigits(text, max, value);
}

// "VVVV:DDDD" as PCI_ID and PCI_SUBSYS_ID write it.
bool ParseIdPair(std::string_view text, uint16_t& first, uint16_t& second) {
  size_t colon = text.find(':');
  uint32_t a, b;
  if (colon == std::string_view::npos || !ParseHexDigits(text.substr(0, colon), 0xFFFF, a) ||
      !ParseHexDigits(text.substr(colon + 1), 0xFFFF, b))
    return false;
  first = static_cast<uint16_t>(a);
  second = static_cast<uint16_t>(b);
  return true;
}

// The ids and the driver from a uevent's KEY=value lines; the first line of each key counts.
bool ParseUevent(std::string_view text, PciDevice& device) {
  bool haveId = false, haveSubsystem = false, haveDriver = false;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    std::string_view key = line.substr(0, equals), value = line.substr(equals + 1);
    if (key == "PCI_ID" && !haveId) {
      if (!ParseIdPair(value, device.vendorId, device.deviceId)) return false;
      haveId = true;
    } else if (key == "PCI_SUBSYS_ID" && !haveSubsystem) {
      // Subsystem vendor first, as the kernel writes it.
      if (!ParseIdPair(value, device.subsystemVendorId, device.subsystemDeviceId)) return false;
      haveSubsystem = true;
    } else if (key == "DRIVER" && !haveDriver) {
      device.service.assign(value);
      haveDriver = true;
    }
  }
  return haveId && haveSubsystem;
}

bool ReadDevice(int devices, const std::string& name, const RevisionWanted& wanted, PciDevice& device) {
  // Paths below the devices folder: one path walk per file, no folder handle per device.
  std::string path = name + "/uevent";
  char buffer[kMaxUeventSize];
  ssize_t n = ReadSmallFile(devices, path.c_str(), buffer, sizeof buffer);
  if (n < 0 || !ParseUevent(std::string_view(buffer, static_cast<size_t>(n)), device)) return false;
  device.name = name;
  if (wanted && !wanted(device.vendorId, device.deviceId)) return true;
  path.replace(name.size() + 1, std::string::npos, "revision");
  uint32_t revision;
  n = ReadSmallFile(devices, path.c_str(), buffer, kMaxIdFileSize + 1);
  if (n < 0 || !ParseIdText(std::string_view(buffer, static_cast<size_t>(n)), 0xFF, revision)) return false;
  device.revisionRead = true;
  device.revision = static_cast<uint8_t>(revision);
  device.hardwareId = FormatPciHardwareId(device.vendorId, device.deviceId, device.subsystemVendorId,
                                          device.subsystemDeviceId, device.revision);
  return true;
}

}  // namespace

std::string FormatPciHardwareId(uint16_t vendorId, uint16_t deviceId, uint16_t subsystemVendorId,
                                uint16_t subsystemDeviceId, uint8_t revision) {
  char text[64];
  std::snprintf(text, sizeof text, "PCI\\VEN_%04X&DEV_%04X&SUBSYS_%04X%04X&REV_%02X", vendorId, deviceId,
                subsystemDeviceId, subsystemVendorId, revision);
  return text;
}

bool ListPciDevices(const std::string& sysfsRoot, std::vector<PciDevice>& devices, const RevisionWanted& wanted) {
  devices.clear();
  std::string folder = sysfsRoot;
  if (folder.empty() || folder.back() != '/') folder += '/';
  folder += "bus/pci/devices/";

  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    names.emplace_back(entry->d_name);
  }
  // readdir's order is the file system's; the slot names sort into bus order.
  std::sort(names.begin(), names.end());

  devices.reserve(names.size());
  for (const std::string& name : names) {
    PciDevice device;
    if (ReadDevice(dirfd(dir), name, wanted, device)) devices.push_back(std::move(device));
  }
  closedir(dir);
  return true;
}

}  // namespace zantrix::platform
