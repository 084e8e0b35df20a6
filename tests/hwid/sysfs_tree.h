// A sysfs tree of one's own: PCI device folders laid out as the kernel lays them out, enough
// for our enumeration and for lspci's sysfs access method to read them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace zantrix::test {

struct FakePciDevice {
  std::string name;  // "0000:03:00.0"
  uint16_t vendor = 0;
  uint16_t device = 0;
  uint16_t subsystemVendor = 0;
  uint16_t subsystemDevice = 0;
  uint8_t revision = 0;
  std::string driver;             // empty: no driver bound
  uint32_t classCode = 0x048000;  // multimedia controller
};

class SysfsTree {
 public:
  // root plays the part of "/sys".
  explicit SysfsTree(std::string root) : root_(std::move(root)) {
    std::filesystem::create_directories(DevicesFolder());
    std::filesystem::create_directories(root_ + "/bus/pci/drivers");
  }

  const std::string& root() const { return root_; }
  // What lspci's sysfs.path option takes.
  std::string PciFolder() const { return root_ + "/bus/pci"; }
  std::string DevicesFolder() const { return root_ + "/bus/pci/devices"; }
  std::string DeviceFolder(const std::string& name) const { return DevicesFolder() + "/" + name; }

  void Add(const FakePciDevice& d) const {
    const std::string folder = DeviceFolder(d.name);
    std::filesystem::create_directories(folder);
    WriteFile(folder + "/vendor", Hex(d.vendor, 4));
    WriteFile(folder + "/device", Hex(d.device, 4));
    WriteFile(folder + "/subsystem_vendor", Hex(d.subsystemVendor, 4));
    WriteFile(folder + "/subsystem_device", Hex(d.subsystemDevice, 4));
    WriteFile(folder + "/revision", Hex(d.revision, 2));
    WriteFile(folder + "/class", Hex(d.classCode, 6));
    WriteFile(folder + "/config", Config(d));
    WriteFile(folder + "/uevent", Uevent(d));
    if (!d.driver.empty()) {
      std::filesystem::create_directories(root_ + "/bus/pci/drivers/" + d.driver);
      std::filesystem::create_symlink("../../drivers/" + d.driver, folder + "/driver");
    }
  }

  // Replaces (or with null contents removes) one file of a device.
  void SetFile(const std::string& name, const std::string& file, const char* contents) const {
    std::filesystem::remove(DeviceFolder(name) + "/" + file);
    if (contents) WriteFile(DeviceFolder(name) + "/" + file, contents);
  }

  static void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }

 private:
  static std::string Hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*x\n", digits, value);
    return text;
  }

  // As the kernel writes it: the subsystem vendor before the subsystem device.
  static std::string Uevent(const FakePciDevice& d) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "%s%sPCI_CLASS=%X\nPCI_ID=%04X:%04X\nPCI_SUBSYS_ID=%04X:%04X\nPCI_SLOT_NAME=%s\n"
                  "MODALIAS=pci:v%08Xd%08Xsv%08Xsd%08Xbc%02Xsc%02Xi%02X\n",
                  d.driver.empty() ? "" : "DRIVER=", d.driver.empty() ? "" : (d.driver + "\n").c_str(), d.classCode,
                  d.vendor, d.device, d.subsystemVendor, d.subsystemDevice, d.name.c_str(), d.vendor, d.device,
                  d.subsystemVendor, d.subsystemDevice, (d.classCode >> 16) & 0xFF, (d.classCode >> 8) & 0xFF,
                  d.classCode & 0xFF);
    return text;
  }

  // The first 64 bytes of configuration space, matching the text files.
  static std::string Config(const FakePciDevice& d) {
    std::string c(64, '\0');
    auto put16 = [&](size_t at, uint16_t v) {
      c[at] = static_cast<char>(v & 0xFF);
      c[at + 1] = static_cast<char>(v >> 8);
    };
    put16(0x00, d.vendor);
    put16(0x02, d.device);
    c[0x08] = static_cast<char>(d.revision);
    c[0x09] = static_cast<char>(d.classCode & 0xFF);
    c[0x0A] = static_cast<char>((d.classCode >> 8) & 0xFF);
    c[0x0B] = static_cast<char>((d.classCode >> 16) & 0xFF);
    put16(0x2C, d.subsystemVendor);
    put16(0x2E, d.subsystemDevice);
    return c;
  }

  std::string root_;
};

}  // namespace zantrix::test
