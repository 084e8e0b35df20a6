// The machine's PCI devices as the kernel lists them under <sysfs root>/bus/pci/devices: the
// ids, the hardware id text built from them and the bound driver.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zantrix::platform {

struct PciDevice {
  std::string name;  // the entry's name, e.g. "0000:03:00.0"
  uint16_t vendorId = 0;
  uint16_t deviceId = 0;
  uint16_t subsystemVendorId = 0;
  uint16_t subsystemDeviceId = 0;
  uint8_t revision = 0;
  // "PCI\VEN_%04X&DEV_%04X&SUBSYS_%04X%04X&REV_%02X", subsystem device id first.
  std::string hardwareId;
  // The bound driver's name; empty when no driver is bound.
  std::string service;
};

// The hardware id text of a device with these ids.
std::string FormatPciHardwareId(uint16_t vendorId, uint16_t deviceId, uint16_t subsystemVendorId,
                                uint16_t subsystemDeviceId, uint8_t revision);

// Fills devices with the present PCI devices in entry-name order. sysfsRoot is "/sys" on a
// real machine. Returns false (and an empty list) when the devices folder cannot be read.
// A device whose id files are missing, unreadable or not a number in range is left out.
bool ListPciDevices(const std::string& sysfsRoot, std::vector<PciDevice>& devices);

}  // namespace zantrix::platform
