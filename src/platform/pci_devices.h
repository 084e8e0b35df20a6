// The machine's PCI devices as the kernel lists them under <sysfs root>/bus/pci/devices: the
// ids and bound driver from each device's uevent, the revision and the hardware id text for
// the devices whose caller wants them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zantrix::platform {

struct PciDevice {
  std::string name;  // the entry's name, e.g. "0000:03:00.0"
  uint16_t vendorId = 0;
  uint16_t deviceId = 0;
  uint16_t subsystemVendorId = 0;
  uint16_t subsystemDeviceId = 0;
  // The revision and the hardware id are read only for the devices the caller asked for.
  bool revisionRead = false;
  uint8_t revision = 0;
  // "PCI\VEN_%04X&DEV_%04X&SUBSYS_%04X%04X&REV_%02X", subsystem device id first; empty
  // when the revision was not read.
  std::string hardwareId;
  // The bound driver's name; empty when no driver is bound.
  std::string service;
};

// The hardware id text of a device with these ids.
std::string FormatPciHardwareId(uint16_t vendorId, uint16_t deviceId, uint16_t subsystemVendorId,
                                uint16_t subsystemDeviceId, uint8_t revision);

// Whether a device with these ids needs its revision (and with it its hardware id).
using RevisionWanted = std::function<bool(uint16_t vendorId, uint16_t deviceId)>;

// Fills devices with the present PCI devices in entry-name order. sysfsRoot is "/sys" on a
// real machine. Each device costs one read of its uevent; its revision is read only when
// wanted says so (every device when wanted is empty). Returns false (and an empty list) when
// the devices folder cannot be read. A device whose uevent (or wanted revision) is missing,
// is no regular file, or holds no ids in range is left out.
bool ListPciDevices(const std::string& sysfsRoot, std::vector<PciDevice>& devices, const RevisionWanted& wanted = {});

}  // namespace zantrix::platform
