#include "platform/pci_devices.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "hwid/sysfs_tree.h"
#include "support/temp_dir.h"

namespace zantrix::platform {
namespace {

using test::FakePciDevice;
using test::SysfsTree;

std::map<std::string, PciDevice> ByName(const std::vector<PciDevice>& devices) {
  std::map<std::string, PciDevice> map;
  for (const PciDevice& d : devices) map[d.name] = d;
  return map;
}

TEST(PciDevices, BuildsHardwareIdAndServiceFromSysfs) {
  test::TempDir dir;
  SysfsTree tree(dir.path());
  tree.Add({"0000:05:00.0", 0x1131, 0x7160, 0x1234, 0xABCD, 0x02, "zxcap"});
  tree.Add({"0000:00:1f.3", 0x8086, 0xa348, 0, 0, 0x10, ""});

  std::vector<PciDevice> devices;
  ASSERT_TRUE(ListPciDevices(tree.root(), devices));
  ASSERT_EQ(devices.size(), 2u);
  // Name order, whatever order the folder lists them in.
  EXPECT_EQ(devices[0].name, "0000:00:1f.3");
  EXPECT_EQ(devices[0].hardwareId, "PCI\\VEN_8086&DEV_A348&SUBSYS_00000000&REV_10");
  EXPECT_EQ(devices[0].service, "") << "no driver bound";
  // The subsystem device id comes first, as the hardware id writes it.
  EXPECT_EQ(devices[1].hardwareId, "PCI\\VEN_1131&DEV_7160&SUBSYS_ABCD1234&REV_02");
  EXPECT_EQ(devices[1].service, "zxcap");
  EXPECT_EQ(devices[1].subsystemVendorId, 0x1234);
  EXPECT_EQ(devices[1].subsystemDeviceId, 0xABCD);
}

TEST(PciDevices, MissingDevicesFolderMeansNoList) {
  test::TempDir dir;
  std::vector<PciDevice> devices(1);
  EXPECT_FALSE(ListPciDevices(dir.path(), devices));
  EXPECT_TRUE(devices.empty());
  dir.MakeDir("bus/pci/devices");
  EXPECT_TRUE(ListPciDevices(dir.path(), devices)) << "an empty folder is a list of no devices";
  EXPECT_TRUE(devices.empty());
}

// One sound device beside one damaged one: the damaged one is passed over, the other stays.
TEST(PciDevices, DeviceWithUnreadableOrGarbageFilesIsPassedOver) {
  struct Row {
    const char* what;
    const char* file;
    const char* contents;  // null: the file is missing
    bool listed;
    uint16_t vendor;  // when listed
  } rows[] = {
      {"sound files", "vendor", "0x1131\n", true, 0x1131},
      {"vendor missing", "vendor", nullptr, false, 0},
      {"device missing", "device", nullptr, false, 0},
      {"subsystem_vendor missing", "subsystem_vendor", nullptr, false, 0},
      {"subsystem_device missing", "subsystem_device", nullptr, false, 0},
      {"revision missing", "revision", nullptr, false, 0},
      {"empty vendor", "vendor", "", false, 0},
      {"garbage vendor", "vendor", "hello\n", false, 0},
      {"0x without digits", "vendor", "0x\n", false, 0},
      {"trailing garbage", "vendor", "0x1131 x\n", false, 0},
      {"two lines", "vendor", "0x1131\n0x1\n", false, 0},
      {"vendor beyond 16 bits", "vendor", "0x11310\n", false, 0},
      {"revision beyond 8 bits", "revision", "0x100\n", false, 0},
      {"negative", "vendor", "-0x1\n", false, 0},
      {"longer than any id file", "vendor", "0x0000000000000000000000000000000001131\n", false, 0},
      {"no line end", "vendor", "0x1131", true, 0x1131},
      {"no 0x", "vendor", "1131\n", true, 0x1131},
      {"upper-case 0X and digits", "vendor", "0X11AB\n", true, 0x11AB},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    test::TempDir dir;
    SysfsTree tree(dir.path());
    tree.Add({"0000:01:00.0", 0x14F1, 0x8800, 0, 0, 0, "good"});
    tree.Add({"0000:02:00.0", 0x1131, 0x7160, 0, 0, 1, "zxcap"});
    tree.SetFile("0000:02:00.0", r.file, r.contents);
    std::vector<PciDevice> devices;
    ASSERT_TRUE(ListPciDevices(tree.root(), devices));
    auto map = ByName(devices);
    EXPECT_EQ(map.count("0000:01:00.0"), 1u);
    ASSERT_EQ(map.count("0000:02:00.0"), r.listed ? 1u : 0u);
    if (r.listed) {
      EXPECT_EQ(map["0000:02:00.0"].vendorId, r.vendor);
    }
  }
}

TEST(PciDevices, EntriesThatAreNoDeviceFoldersArePassedOver) {
  test::TempDir dir;
  SysfsTree tree(dir.path());
  tree.Add({"0000:01:00.0", 0x14F1, 0x8800, 0, 0, 0, ""});
  SysfsTree::WriteFile(tree.DevicesFolder() + "/0000:02:00.0", "not a folder");
  dir.MakeDir("bus/pci/devices/0000:03:00.0/vendor");  // a folder where the id file belongs
  std::filesystem::create_symlink(dir.path() + "/nowhere", tree.DeviceFolder("0000:04:00.0"));
  std::vector<PciDevice> devices;
  ASSERT_TRUE(ListPciDevices(tree.root(), devices));
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].name, "0000:01:00.0");
}

TEST(PciDevices, ServiceIsTheDriverLinksLastPart) {
  test::TempDir dir;
  SysfsTree tree(dir.path());
  tree.Add({"0000:01:00.0", 0x14F1, 0x8800, 0, 0, 0, ""});
  // The link is read, not followed: a dangling one still names the driver.
  std::filesystem::create_symlink("../../../bus/pci/drivers/cx88_audio", tree.DeviceFolder("0000:01:00.0") + "/driver");
  std::vector<PciDevice> devices;
  ASSERT_TRUE(ListPciDevices(tree.root(), devices));
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].service, "cx88_audio");
}

// --- cross-check with lspci -------------------------------------------------------------

struct PeerDevice {
  uint32_t vendor = 0, device = 0, subsystemVendor = 0, subsystemDevice = 0, revision = 0;
  std::string driver;
};

// Runs lspci in machine-readable form (-vmm), numeric ids (-n), full slot names (-D) and
// the bound driver (-k). rc receives its exit status.
std::map<std::string, PeerDevice> RunLspci(const std::string& extraArguments, int& rc) {
  std::string command = "lspci -D -vmmnk " + extraArguments + " 2>/dev/null";
  std::map<std::string, PeerDevice> devices;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    rc = -1;
    return devices;
  }
  std::string output;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  int status = pclose(pipe);
  rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;

  std::istringstream lines(output);
  std::string line, slot;
  PeerDevice current;
  auto flush = [&] {
    if (!slot.empty()) devices[slot] = current;
    slot.clear();
    current = PeerDevice();
  };
  while (std::getline(lines, line)) {
    if (line.empty()) {
      flush();
      continue;
    }
    size_t tab = line.find(":\t");
    if (tab == std::string::npos) continue;
    std::string key = line.substr(0, tab), value = line.substr(tab + 2);
    auto hex = [&] { return static_cast<uint32_t>(std::stoul(value, nullptr, 16)); };
    if (key == "Slot") slot = value;
    else if (key == "Vendor") current.vendor = hex();
    else if (key == "Device") current.device = hex();
    else if (key == "SVendor") current.subsystemVendor = hex();
    else if (key == "SDevice") current.subsystemDevice = hex();
    else if (key == "Rev") current.revision = hex();
    else if (key == "Driver") current.driver = value;
  }
  flush();
  return devices;
}

// Every device each side lists is listed by the other with the same ids and driver. lspci
// leaves out a subsystem of vendor 0 or 0xFFFF and a revision of 0.
void ExpectAgreement(const std::map<std::string, PeerDevice>& peer, const std::vector<PciDevice>& ours) {
  auto mine = ByName(ours);
  for (const auto& [slot, p] : peer) {
    SCOPED_TRACE(slot);
    auto it = mine.find(slot);
    ASSERT_NE(it, mine.end()) << "lspci lists a device we do not";
    const PciDevice& d = it->second;
    EXPECT_EQ(d.vendorId, p.vendor);
    EXPECT_EQ(d.deviceId, p.device);
    if (p.subsystemVendor != 0) {
      EXPECT_EQ(d.subsystemVendorId, p.subsystemVendor);
      EXPECT_EQ(d.subsystemDeviceId, p.subsystemDevice);
    } else {
      EXPECT_TRUE(d.subsystemVendorId == 0 || d.subsystemVendorId == 0xFFFF) << d.subsystemVendorId;
    }
    EXPECT_EQ(d.revision, p.revision);
    EXPECT_EQ(d.service, p.driver);
    char expected[64];
    std::snprintf(expected, sizeof expected, "PCI\\VEN_%04X&DEV_%04X&SUBSYS_%04X%04X&REV_%02X", d.vendorId,
                  d.deviceId, d.subsystemDeviceId, d.subsystemVendorId, d.revision);
    EXPECT_EQ(d.hardwareId, expected);
  }
  for (const auto& [slot, d] : mine) EXPECT_EQ(peer.count(slot), 1u) << slot << " is listed by us only";
}

TEST(PciDevicesVersusLspci, ThisMachine) {
  int rc = 0;
  auto peer = RunLspci("", rc);
  ASSERT_EQ(rc, 0) << "lspci did not run; scripts/install-deps.sh installs pciutils";
  std::vector<PciDevice> ours;
  bool listed = ListPciDevices("/sys", ours);
  // A machine (or container) without PCI devices: both sides must agree on none.
  if (!listed) {
    EXPECT_TRUE(peer.empty()) << "no /sys/bus/pci/devices, yet lspci lists devices";
  }
  RecordProperty("devices", static_cast<int>(peer.size()));
  ExpectAgreement(peer, ours);
}

TEST(PciDevicesVersusLspci, TreeOfOurOwn) {
  test::TempDir dir;
  SysfsTree tree(dir.path());
  tree.Add({"0000:00:00.0", 0x8086, 0x0d57, 0, 0, 0, "", 0x060000});
  tree.Add({"0000:03:00.0", 0x1131, 0x7160, 0x1131, 0x2001, 0x02, "zxcap"});
  tree.Add({"0000:03:00.1", 0x1131, 0x7162, 0xFFFF, 0xFFFF, 0x00, "zxcap_audio"});
  tree.Add({"0000:0a:1f.7", 0x14F1, 0x8800, 0x0070, 0x6902, 0x05, ""});
  tree.Add({"0001:00:02.0", 0xABCD, 0xEF01, 0xFEDC, 0xBA98, 0xFF, "very_long_driver_name_of_the_board"});

  int rc = 0;
  auto peer = RunLspci("-A linux-sysfs -O sysfs.path=" + tree.PciFolder(), rc);
  ASSERT_EQ(rc, 0) << "lspci did not run; scripts/install-deps.sh installs pciutils";
  ASSERT_EQ(peer.size(), 5u) << "lspci read the tree";
  std::vector<PciDevice> ours;
  ASSERT_TRUE(ListPciDevices(tree.root(), ours));
  ExpectAgreement(peer, ours);
}

}  // namespace
}  // namespace zantrix::platform
