/*
 * Compares what ListPciDevices reports with device folders built in a temporary directory and, in
 * the last two tests, with the output of lspci. Most tests go the same way: a SysfsTree writes a
 * small fake tree, the test damages or replaces something in it, the listing runs over the tree's
 * root, and the result is checked by position or by slot name. The lspci tests turn both listings
 * into maps keyed by slot name and compare them in both directions. They need the lspci program,
 * and one of them reads the real /sys of the machine.
 */
#include "platform/pci_devices.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "hwid/in_child.h"
#include "hwid/sysfs_tree.h"
#include "support/temp_dir.h"

namespace zantrix::platform {
namespace {

using test::FakePciDevice;
using test::SysfsTree;

// Keys the listing by slot name, so that a test can ask for one device without knowing its
// position. A name listed twice would leave one entry here, so checks on the number of devices
// look at the vector instead.
std::map<std::string, PciDevice> ByName(const std::vector<PciDevice>& devices) {
  std::map<std::string, PciDevice> map;
  for (const PciDevice& d : devices) map[d.name] = d;
  return map;
}

TEST(PciDevices, BuildsHardwareIdAndServiceFromSysfs) {
  test::TempDir dir;
  SysfsTree tree(dir.path());
  // The numbers are vendor, device, subsystem vendor, subsystem device and revision, followed by
  // the driver. The higher slot is added first, so the order of creation differs from the name
  // order expected below.
  tree.Add({"0000:05:00.0", 0x1131, 0x7160, 0x1234, 0xABCD, 0x02, "zxcap"});
  tree.Add({"0000:00:1f.3", 0x8086, 0xa348, 0, 0, 0x10, ""});

  std::vector<PciDevice> devices;
  ASSERT_TRUE(ListPciDevices(tree.root(), devices));
  // An ASSERT and not an EXPECT, because the lines below index both elements and a shorter vector
  // would be read past its end.
  ASSERT_EQ(devices.size(), 2u);
  // Name order, whatever order the folder lists them in.
  EXPECT_EQ(devices[0].name, "0000:00:1f.3");
  // Ids are written in upper case and padded: 0xa348 becomes A348, and a subsystem of 0 still
  // fills eight digits.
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
  // Starts with one element, so the check after the failed call shows that the vector is cleared
  // and not just left alone.
  std::vector<PciDevice> devices(1);
  EXPECT_FALSE(ListPciDevices(dir.path(), devices));
  EXPECT_TRUE(devices.empty());
  dir.MakeDir("bus/pci/devices");
  EXPECT_TRUE(ListPciDevices(dir.path(), devices)) << "an empty folder is a list of no devices";
  EXPECT_TRUE(devices.empty());
}

// One sound device beside one damaged one: the damaged one is passed over, the other stays.
TEST(PciDevices, DeviceWithUnreadableOrGarbageFilesIsPassedOver) {
  // A sound subsystem line, added to the rows with a broken PCI_ID so that the PCI_ID alone can be
  // the reason for passing the device over.
  constexpr const char* kSubsys = "PCI_SUBSYS_ID=0000:0000\n";
  struct Row {
    const char* what;
    const char* file;
    std::string contents;  // "-": the file is missing
    bool listed;
    uint16_t vendor;  // when listed
  } rows[] = {
      {"sound files", "revision", "0x01\n", true, 0x1131},
      {"uevent missing", "uevent", "-", false, 0},
      {"revision missing", "revision", "-", false, 0},
      {"empty uevent", "uevent", "", false, 0},
      {"no PCI_ID", "uevent", kSubsys, false, 0},
      {"no PCI_SUBSYS_ID", "uevent", "PCI_ID=1131:7160\n", false, 0},
      {"PCI_ID without colon", "uevent", std::string("PCI_ID=11317160\n") + kSubsys, false, 0},
      {"PCI_ID beyond 16 bits", "uevent", std::string("PCI_ID=11310:7160\n") + kSubsys, false, 0},
      {"PCI_ID with garbage", "uevent", std::string("PCI_ID=1131:71x0\n") + kSubsys, false, 0},
      {"PCI_ID with a space", "uevent", std::string("PCI_ID= 1131:7160\n") + kSubsys, false, 0},
      {"PCI_ID without device", "uevent", std::string("PCI_ID=1131:\n") + kSubsys, false, 0},
      {"uevent longer than any uevent", "uevent", std::string(5000, 'x'), false, 0},
      {"no line end, lower case, keys in any order", "uevent", "PCI_SUBSYS_ID=0:0\nPCI_ID=11ab:7160", true, 0x11AB},
      {"the first PCI_ID counts", "uevent", std::string("PCI_ID=1132:7160\nPCI_ID=1:1\n") + kSubsys, true, 0x1132},
      {"empty revision", "revision", "", false, 0},
      {"garbage revision", "revision", "hello\n", false, 0},
      {"0x without digits", "revision", "0x\n", false, 0},
      {"two lines", "revision", "0x1\n0x1\n", false, 0},
      {"revision beyond 8 bits", "revision", "0x100\n", false, 0},
      {"negative", "revision", "-0x1\n", false, 0},
      {"longer than any id file", "revision", "0x0000000000000000000000000000000001\n", false, 0},
      {"revision without 0x or line end", "revision", "1", true, 0x1131},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // A new tree for each row, so that a file changed or removed by one row cannot affect the
    // next.
    test::TempDir dir;
    SysfsTree tree(dir.path());
    tree.Add({"0000:01:00.0", 0x14F1, 0x8800, 0, 0, 0, "good"});
    tree.Add({"0000:02:00.0", 0x1131, 0x7160, 0, 0, 1, "zxcap"});
    // A null pointer removes the file, while an empty text leaves a file of length zero. The rows
    // "revision missing" and "empty revision" differ in just this.
    tree.SetFile("0000:02:00.0", r.file, r.contents == "-" ? nullptr : r.contents.c_str());
    std::vector<PciDevice> devices;
    ASSERT_TRUE(ListPciDevices(tree.root(), devices));
    auto map = ByName(devices);
    EXPECT_EQ(map.count("0000:01:00.0"), 1u);
    // Stops before the lookup by operator[] below, which would add an empty device to the map if
    // the name were absent and then compare its vendor.
    ASSERT_EQ(map.count("0000:02:00.0"), r.listed ? 1u : 0u);
    if (r.listed) {
      EXPECT_EQ(map["0000:02:00.0"].vendorId, r.vendor);
    }
  }
}

// The revision is read only where the caller wants it: a device without one is still
// listed, without revision and hardware id, when nobody asks for it.
TEST(PciDevices, RevisionIsReadOnlyWhereWanted) {
  test::TempDir dir;
  SysfsTree tree(dir.path());
  tree.Add({"0000:01:00.0", 0x14F1, 0x8800, 0x0070, 0x6902, 5, "cx"});
  tree.Add({"0000:02:00.0", 0x1131, 0x7160, 0, 0, 1, ""});
  tree.Add({"0000:03:00.0", 0x1131, 0x7162, 0, 0, 1, ""});
  // Two devices lose their revision, but the callback below asks for it on only one of them. That
  // one must be dropped and the other kept.
  tree.SetFile("0000:02:00.0", "revision", nullptr);
  tree.SetFile("0000:03:00.0", "revision", nullptr);
  std::vector<std::string> asked;
  std::vector<PciDevice> devices;
  // The callback gets vendor and device before the revision is read, and its answer decides
  // whether it is read. It also notes each call, so the test can check their number and order.
  ASSERT_TRUE(ListPciDevices(tree.root(), devices, [&](uint16_t vendor, uint16_t device) {
    char text[16];
    std::snprintf(text, sizeof text, "%04x:%04x", vendor, device);
    asked.push_back(text);
    return vendor == 0x14F1 || device == 0x7162;
  }));
  // One call for each device in name order, including 1131:7162, which is dropped afterwards
  // because its wanted revision is missing.
  EXPECT_EQ(asked, (std::vector<std::string>{"14f1:8800", "1131:7160", "1131:7162"}));
  ASSERT_EQ(devices.size(), 2u) << "0000:03:00.0 wants its missing revision";
  EXPECT_TRUE(devices[0].revisionRead);
  EXPECT_EQ(devices[0].hardwareId, "PCI\\VEN_14F1&DEV_8800&SUBSYS_69020070&REV_05");
  EXPECT_EQ(devices[0].service, "cx");
  EXPECT_EQ(devices[1].name, "0000:02:00.0");
  EXPECT_FALSE(devices[1].revisionRead);
  EXPECT_EQ(devices[1].hardwareId, "");
  EXPECT_EQ(devices[1].vendorId, 0x1131);
}

// FIFOs planted where files belong, each with a writer that offers sound contents: none
// may block the listing, and none is read.
TEST(PciDevices, FifosInTheTreeAreRefusedWithoutBlocking) {
  test::TempDir dir;
  SysfsTree tree(dir.path());
  tree.Add({"0000:01:00.0", 0x14F1, 0x8800, 0, 0, 0, ""});
  tree.Add({"0000:02:00.0", 0x1131, 0x7160, 0, 0, 1, ""});
  tree.Add({"0000:03:00.0", 0x1131, 0x7162, 0, 0, 1, ""});
  std::vector<int> writers;
  auto plant = [&](const std::string& path, const std::string& contents) {
    // mkfifo fails on a path that exists, so the regular file has to go first. For the new entry
    // 0000:04:00.0 there is nothing to remove, which is no error here.
    std::filesystem::remove(path);
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    // Opening with O_WRONLY and O_NONBLOCK would fail as long as nobody reads. On Linux O_RDWR
    // opens a FIFO at once, without a reader.
    int fd = open(path.c_str(), O_RDWR | O_NONBLOCK);  // a writer that never blocks
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, contents.data(), contents.size()), static_cast<ssize_t>(contents.size()));
    writers.push_back(fd);
  };
  plant(tree.DeviceFolder("0000:02:00.0") + "/uevent", "PCI_ID=1131:7160\nPCI_SUBSYS_ID=0:0\n");
  plant(tree.DeviceFolder("0000:03:00.0") + "/revision", "0x01\n");
  // Here the FIFO stands in place of a whole device folder, not of a file inside one.
  plant(tree.DevicesFolder() + "/0000:04:00.0", "");
  // Runs in a child with a time limit, since a listing that blocks would otherwise hang the whole
  // test program. The child's exit code is 0 for the right list, 1 for a wrong one and 2 when the
  // listing failed.
  test::ChildOutcome outcome = test::RunInChild(5, [&] {
    std::vector<PciDevice> devices;
    if (!ListPciDevices(tree.root(), devices)) return 2;
    return devices.size() == 1 && devices[0].name == "0000:01:00.0" ? 0 : 1;
  });
  // Closed only after the child has ended: a FIFO loses its contents once its last descriptor is
  // closed, and the listing has to meet FIFOs that hold data. It comes before the ASSERT, so the
  // descriptors are released on failure too.
  for (int fd : writers) close(fd);
  ASSERT_FALSE(outcome.timedOut) << "the listing blocked on a FIFO";
  EXPECT_EQ(outcome.exitCode, 0) << "only the device with regular files is listed";
}

TEST(PciDevices, EntriesThatAreNoDeviceFoldersArePassedOver) {
  test::TempDir dir;
  SysfsTree tree(dir.path());
  tree.Add({"0000:01:00.0", 0x14F1, 0x8800, 0, 0, 0, ""});
  SysfsTree::WriteFile(tree.DevicesFolder() + "/0000:02:00.0", "not a folder");
  dir.MakeDir("bus/pci/devices/0000:03:00.0/uevent");  // a folder where the uevent belongs
  // A symbolic link without a target. Entries of this folder are links in a real sysfs, so it is
  // the missing target that rules this one out.
  std::filesystem::create_symlink(dir.path() + "/nowhere", tree.DeviceFolder("0000:04:00.0"));
  std::vector<PciDevice> devices;
  ASSERT_TRUE(ListPciDevices(tree.root(), devices));
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].name, "0000:01:00.0");
}

TEST(PciDevices, ServiceIsTheUeventsDriver) {
  struct Row {
    const char* what;
    // Each text keeps both id lines, because a device without one of them is passed over and there
    // would be no service to check.
    const char* uevent;
    const char* service;
  } rows[] = {
      {"bound", "DRIVER=cx88_audio\nPCI_ID=14F1:8800\nPCI_SUBSYS_ID=0000:0000\n", "cx88_audio"},
      {"not bound", "PCI_ID=14F1:8800\nPCI_SUBSYS_ID=0000:0000\n", ""},
      {"the first DRIVER counts", "DRIVER=a\nDRIVER=b\nPCI_ID=14F1:8800\nPCI_SUBSYS_ID=0000:0000\n", "a"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    test::TempDir dir;
    SysfsTree tree(dir.path());
    // The driver link names another driver: the uevent is what counts.
    tree.Add({"0000:01:00.0", 0x14F1, 0x8800, 0, 0, 0, "linked"});
    tree.SetFile("0000:01:00.0", "uevent", r.uevent);
    std::vector<PciDevice> devices;
    ASSERT_TRUE(ListPciDevices(tree.root(), devices));
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].service, r.service);
  }
}

// --- cross-check with lspci -------------------------------------------------------------

struct PeerDevice {
  // A field stays 0 when lspci prints no line for it, and ExpectAgreement relies on that to
  // recognise values that were left out.
  uint32_t vendor = 0, device = 0, subsystemVendor = 0, subsystemDevice = 0, revision = 0;
  std::string driver;
};

// Runs lspci in machine-readable form (-vmm), numeric ids (-n), full slot names (-D) and
// the bound driver (-k). rc receives its exit status.
std::map<std::string, PeerDevice> RunLspci(const std::string& extraArguments, int& rc) {
  // The shell splits extraArguments into separate options. Error output is discarded, so a failed
  // run shows only in rc.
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
  // The shell exits with 127 when it cannot find lspci, which arrives here as a normal exit
  // status. An end by signal becomes -1, like a failed popen, so callers need only compare with 0.
  rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;

  std::istringstream lines(output);
  std::string line, slot;
  PeerDevice current;
  // Stores the record collected so far and starts an empty one. Without a slot name it stores
  // nothing, so repeated empty lines and the extra call after the loop add no device.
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
    // A line reads like "Vendor:", a tab, "1131". The key ends at the colon, and the value starts
    // two characters later, behind colon and tab.
    size_t tab = line.find(":\t");
    if (tab == std::string::npos) continue;
    std::string key = line.substr(0, tab), value = line.substr(tab + 2);
    // Called only for the keys with numeric values, as stoul throws on text that does not start
    // with a number.
    auto hex = [&] { return static_cast<uint32_t>(std::stoul(value, nullptr, 16)); };
    if (key == "Slot")
      slot = value;
    else if (key == "Vendor")
      current.vendor = hex();
    else if (key == "Device")
      current.device = hex();
    else if (key == "SVendor")
      current.subsystemVendor = hex();
    else if (key == "SDevice")
      current.subsystemDevice = hex();
    else if (key == "Rev")
      current.revision = hex();
    else if (key == "Driver")
      current.driver = value;
  }
  // The last record may end with the output instead of an empty line, and would be lost without
  // this call.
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
    // A revision that lspci left out is 0 in the peer record, so this comparison needs no special
    // case, unlike the subsystem above.
    EXPECT_EQ(d.revision, p.revision);
    EXPECT_EQ(d.service, p.driver);
    // With four-digit ids and a two-digit revision the text takes 44 characters and a closing
    // zero, so 64 bytes hold it.
    char expected[64];
    std::snprintf(expected, sizeof expected, "PCI\\VEN_%04X&DEV_%04X&SUBSYS_%04X%04X&REV_%02X", d.vendorId, d.deviceId,
                  d.subsystemDeviceId, d.subsystemVendorId, d.revision);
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
  // Puts the number of devices into the test report, where a run that had nothing to compare can
  // be told from a real one.
  RecordProperty("devices", static_cast<int>(peer.size()));
  // Also runs when the listing failed: ours is empty then, so each device of lspci is reported as
  // missing.
  ExpectAgreement(peer, ours);
}

TEST(PciDevicesVersusLspci, TreeOfOurOwn) {
  test::TempDir dir;
  SysfsTree tree(dir.path());
  tree.Add({"0000:00:00.0", 0x8086, 0x0d57, 0, 0, 0, "", 0x060000});
  tree.Add({"0000:03:00.0", 0x1131, 0x7160, 0x1131, 0x2001, 0x02, "zxcap"});
  // Subsystem vendor 0xFFFF and revision 0 are both left out by lspci, so this device takes the
  // else branch in ExpectAgreement although its subsystem is not 0.
  tree.Add({"0000:03:00.1", 0x1131, 0x7162, 0xFFFF, 0xFFFF, 0x00, "zxcap_audio"});
  tree.Add({"0000:0a:1f.7", 0x14F1, 0x8800, 0x0070, 0x6902, 0x05, ""});
  // Covers a slot outside domain 0000, the highest 8-bit revision and a long driver name, which
  // must come through uncut on both sides.
  tree.Add({"0001:00:02.0", 0xABCD, 0xEF01, 0xFEDC, 0xBA98, 0xFF, "very_long_driver_name_of_the_board"});

  int rc = 0;
  // lspci is given the pci folder itself, whereas ListPciDevices takes the root and finds
  // bus/pci/devices below it.
  auto peer = RunLspci("-A linux-sysfs -O sysfs.path=" + tree.PciFolder(), rc);
  ASSERT_EQ(rc, 0) << "lspci did not run; scripts/install-deps.sh installs pciutils";
  ASSERT_EQ(peer.size(), 5u) << "lspci read the tree";
  std::vector<PciDevice> ours;
  ASSERT_TRUE(ListPciDevices(tree.root(), ours));
  ExpectAgreement(peer, ours);
}

}  // namespace
}  // namespace zantrix::platform
