#include "platform/pci_devices.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace zantrix::platform {
namespace {

// The id files hold "0x%04x\n" (revision "0x%02x\n"); anything longer is not an id file.
constexpr size_t kMaxIdFileSize = 32;

// One read: an id file is far shorter than the buffer, and a full buffer means it is no id file.
bool ReadSmallFile(int folder, const char* file, std::string& text) {
  int fd = openat(folder, file, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  char buffer[kMaxIdFileSize + 1];
  ssize_t n;
  do {
    n = read(fd, buffer, sizeof buffer);
  } while (n < 0 && errno == EINTR);
  close(fd);
  if (n < 0 || static_cast<size_t>(n) > kMaxIdFileSize) return false;
  text.assign(buffer, static_cast<size_t>(n));
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "0x" and hex digits, an optional line end and nothing else; the value at most max.
bool ParseIdText(const std::string& text, uint32_t max, uint32_t& value) {
  size_t i = 0;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) i = 2;
  size_t end = text.size();
  if (end > i && text[end - 1] == '\n') --end;
  if (i == end) return false;
  uint32_t v = 0;
  for (; i < end; ++i) {
    int d = HexDigit(text[i]);
    if (d < 0) return false;
    v = v * 16 + static_cast<uint32_t>(d);
    if (v > max) return false;
  }
  value = v;
  return true;
}

bool ReadId(int folder, const char* file, uint32_t max, uint32_t& value) {
  std::string text;
  return ReadSmallFile(folder, file, text) && ParseIdText(text, max, value);
}

// The bound driver: the last part of the "driver" link's target. No link, no driver.
std::string BoundDriver(int folder) {
  char target[4096];
  ssize_t n = readlinkat(folder, "driver", target, sizeof target - 1);
  if (n <= 0) return {};
  std::string link(target, static_cast<size_t>(n));
  while (!link.empty() && link.back() == '/') link.pop_back();
  size_t slash = link.rfind('/');
  return slash == std::string::npos ? link : link.substr(slash + 1);
}

bool ReadDevice(int devices, const std::string& name, PciDevice& device) {
  int folder = openat(devices, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return false;
  uint32_t vendor, dev, subVendor, subDevice, revision;
  bool ok = ReadId(folder, "vendor", 0xFFFF, vendor) && ReadId(folder, "device", 0xFFFF, dev) &&
            ReadId(folder, "subsystem_vendor", 0xFFFF, subVendor) &&
            ReadId(folder, "subsystem_device", 0xFFFF, subDevice) && ReadId(folder, "revision", 0xFF, revision);
  if (ok) {
    device.name = name;
    device.vendorId = static_cast<uint16_t>(vendor);
    device.deviceId = static_cast<uint16_t>(dev);
    device.subsystemVendorId = static_cast<uint16_t>(subVendor);
    device.subsystemDeviceId = static_cast<uint16_t>(subDevice);
    device.revision = static_cast<uint8_t>(revision);
    device.hardwareId = FormatPciHardwareId(device.vendorId, device.deviceId, device.subsystemVendorId,
                                            device.subsystemDeviceId, device.revision);
    device.service = BoundDriver(folder);
  }
  close(folder);
  return ok;
}

}  // namespace

std::string FormatPciHardwareId(uint16_t vendorId, uint16_t deviceId, uint16_t subsystemVendorId,
                                uint16_t subsystemDeviceId, uint8_t revision) {
  char text[64];
  std::snprintf(text, sizeof text, "PCI\\VEN_%04X&DEV_%04X&SUBSYS_%04X%04X&REV_%02X", vendorId, deviceId,
                subsystemDeviceId, subsystemVendorId, revision);
  return text;
}

bool ListPciDevices(const std::string& sysfsRoot, std::vector<PciDevice>& devices) {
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

  // Each device's files are opened relative to its folder: one path walk per device.
  for (const std::string& name : names) {
    PciDevice device;
    if (ReadDevice(dirfd(dir), name, device)) devices.push_back(std::move(device));
  }
  closedir(dir);
  return true;
}

}  // namespace zantrix::platform
