// The PCI device list read from a generated sysfs tree: the input lays out device folders
// with well-formed, odd, missing, oversized and linked files, FIFOs and folders in the places
// of files. What the list holds must be exactly what a plain reading of the rules predicts for
// each device (well-formed ones read back as written), and every hardware id text it makes
// must parse back into the ids it was made of.
#include <fuzzer/FuzzedDataProvider.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_util.h"
#include "hwid/pci_identification.h"
#include "platform/pci_devices.h"

namespace {

using namespace zantrix;

// Hex digits only, at least one; saturated far above any id so that a long run stays large.
std::optional<uint64_t> HexOnly(std::string_view text) {
  if (text.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : text) {
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    if (d < 0) return std::nullopt;
    // The cap keeps the sum within 64 bits: v is at most 2^40 before the next digit, so v * 16 +
    // 15 stays far below 2^64. Without it the 17 digits "10000000000000001" would wrap round to 1
    // and pass as a valid id.
    v = std::min<uint64_t>(v * 16 + static_cast<uint64_t>(d), uint64_t{1} << 40);
  }
  return v;
}

// Splits at the first colon; a second one falls into the right half and fails there as a
// non-digit. Leading zeros are fine, so "001131:7160" gives 0x1131 and 0x7160, while "11310:7160"
// is refused because 0x11310 exceeds 0xFFFF. The outputs are written once both halves have passed,
// so a refused pair leaves them as they were.
bool Pair(std::string_view text, uint16_t& a, uint16_t& b) {
  size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  auto x = HexOnly(text.substr(0, colon)), y = HexOnly(text.substr(colon + 1));
  if (!x || !y || *x > 0xFFFF || *y > 0xFFFF) return false;
  a = static_cast<uint16_t>(*x);
  b = static_cast<uint16_t>(*y);
  return true;
}

// A uevent as the kernel's format defines it: KEY=value lines, the first of a key counts.
bool ReadUevent(std::string_view text, platform::PciDevice& d) {
  std::map<std::string, std::string> first;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a line end still counts; start then moves past the size and ends the
    // loop.
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string key(line.substr(0, eq));
    // The repeat is skipped before its ids are parsed, so a malformed second PCI_ID does no harm,
    // while a malformed first one refuses the whole device even if a good one follows.
    if (first.count(key)) continue;
    first[key] = std::string(line.substr(eq + 1));
    if (key == "PCI_ID" && !Pair(first[key], d.vendorId, d.deviceId)) return false;
    if (key == "PCI_SUBSYS_ID" && !Pair(first[key], d.subsystemVendorId, d.subsystemDeviceId)) return false;
  }
  if (auto it = first.find("DRIVER"); it != first.end()) d.service = it->second;
  // Both id lines are required; DRIVER is optional, and without it the service keeps its initial
  // value.
  return first.count("PCI_ID") && first.count("PCI_SUBSYS_ID");
}

// Accepts an optional 0x and one trailing line end: "0x05\n" gives 5. A bare "0x" leaves no digits
// and is refused, as is "0x100", which is above one byte.
bool ReadRevision(std::string_view text, uint8_t& revision) {
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  auto v = HexOnly(text);
  if (!v || *v > 0xFF) return false;
  revision = static_cast<uint8_t>(*v);
  return true;
}

// The input picks a shape by number from 0 to 7, so a shape added here also needs the two ranges
// in the entry function widened.
enum class Shape { kGood, kRaw, kMissing, kFolder, kFifo, kLinkToGood, kDanglingLink, kHuge };

struct Planned {
  std::string name;
  bool readable = true;  // the entry's folder exists (through its link, when it is one)
  Shape uevent, revision;
  std::string ueventText, revisionText;
};

// Lays one file of a device out as shaped; returns the text a reader finds, or nothing.
std::optional<std::string> Lay(const std::string& path, Shape shape, const std::string& text,
                               const std::string& elsewhere) {
  switch (shape) {
    case Shape::kGood:
    case Shape::kRaw:
    case Shape::kHuge: fuzz::WriteBytes(path, text); return text;
    case Shape::kMissing: return std::nullopt;
    case Shape::kFolder: mkdir(path.c_str(), 0755); return std::nullopt;
    // A plain open of a FIFO for reading waits until a writer comes, and none does here, so the
    // lister has to pass over it without blocking.
    case Shape::kFifo: mkfifo(path.c_str(), 0644); return std::nullopt;
    case Shape::kLinkToGood:
      // The target lies outside the device folders, so the lister meets it through the link alone.
      fuzz::WriteBytes(elsewhere, text);
      if (symlink(elsewhere.c_str(), path.c_str()) != 0) return std::nullopt;
      return text;
    case Shape::kDanglingLink: symlink((elsewhere + ".none").c_str(), path.c_str()); return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

// Three checks share one input: ids to text and back, a generated tree against its predicted list,
// and whatever bytes remain as a hardware id text. Values are drawn in a fixed order, so moving a
// Consume call changes what a stored input stands for.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::ScratchFolder& scratch = fuzz::Scratch();
  scratch.Reset();
  FuzzedDataProvider fdp(data, size);

  // The hardware id text round trip, for ids the input picks.
  {
    uint16_t v = fdp.ConsumeIntegral<uint16_t>(), d = fdp.ConsumeIntegral<uint16_t>();
    uint16_t sv = fdp.ConsumeIntegral<uint16_t>(), sd = fdp.ConsumeIntegral<uint16_t>();
    uint8_t rev = fdp.ConsumeIntegral<uint8_t>();
    hwid::PciDeviceId id{};
    FUZZ_CHECK(hwid::ParsePciHardwareId(platform::FormatPciHardwareId(v, d, sv, sd, rev).c_str(), id));
    // The subsystem id holds the device in its upper half and the vendor in its lower: sv 0x1131
    // and sd 0x7133 give 0x71331131. The revision goes into the text but has no counterpart in
    // this comparison.
    FUZZ_CHECK(id.VendorId == v && id.DeviceId == d && id.SubsystemId == (uint32_t{sd} << 16 | sv));
  }

  const std::string root = scratch.File("sys");
  const std::string devices = root + "/bus/pci/devices";
  const std::string real = root + "/devices/pci0000:00";
  const std::string other = root + "/other";
  std::filesystem::create_directories(devices);
  std::filesystem::create_directories(real);
  std::filesystem::create_directories(other);

  const int wantMode = fdp.ConsumeIntegralInRange(0, 2);  // none given, every other vendor, all
  // In mode 1 an even vendor id is wanted and an odd one is not; the device id plays no part. In
  // mode 0 the lister gets an empty function instead, which must mean that all revisions are read.
  auto wantedBy = [wantMode](uint16_t vendor, uint16_t) { return wantMode == 2 || (vendor & 1) == 0; };

  std::map<std::string, platform::PciDevice> expected;
  const int count = fdp.ConsumeIntegralInRange(0, 6);
  for (int i = 0; i < count; ++i) {
    Planned p;
    switch (fdp.ConsumeIntegralInRange(0, 5)) {
      case 0: p.name = "." + std::to_string(i); break;  // hidden: not listed
      // With its digit the name has 201 characters, long but below the 255 bytes Linux allows for
      // a file name.
      case 1: p.name = std::string(200, 'd') + std::to_string(i); break;
      case 2: p.name = fdp.ConsumeRandomLengthString(40); break;
      default: {
        char n[32];
        // The loop index fills the slot field, so these generated names differ from each other
        // whatever the input picks: i = 2 can give "0000:1f:02.3".
        std::snprintf(n, sizeof n, "0000:%02x:%02x.%d", fdp.ConsumeIntegral<uint8_t>(), i,
                      fdp.ConsumeIntegralInRange(0, 7));
        p.name = n;
      }
    }
    // A slash would point into another folder and a zero byte would cut the name short in mkdir,
    // so either would make the expected name differ from the one on disk. symlink_status does not
    // follow links, so a name taken by a link counts as taken wherever the link leads.
    if (p.name.empty() || p.name == "." || p.name == ".." || p.name.find('/') != std::string::npos ||
        p.name.find('\0') != std::string::npos ||
        std::filesystem::exists(std::filesystem::symlink_status(devices + "/" + p.name)))
      continue;
    const bool linked = fdp.ConsumeBool();  // the kernel's entries are links into /sys/devices
    std::string folder = (linked ? real : devices) + "/" + p.name;
    if (mkdir(folder.c_str(), 0755) != 0) continue;
    // If the link cannot be made, the real folder stays behind outside the listed folder, so
    // nothing is expected of it.
    if (linked && symlink(folder.c_str(), (devices + "/" + p.name).c_str()) != 0) continue;

    // These values feed the generated texts and nothing else; the expected record is read back
    // from the text that was laid, so all shapes go through the same rules.
    platform::PciDevice good;
    good.name = p.name;
    good.vendorId = fdp.ConsumeIntegral<uint16_t>();
    good.deviceId = fdp.ConsumeIntegral<uint16_t>();
    good.subsystemVendorId = fdp.ConsumeIntegral<uint16_t>();
    good.subsystemDeviceId = fdp.ConsumeIntegral<uint16_t>();
    good.revision = fdp.ConsumeIntegral<uint8_t>();
    const int driver = fdp.ConsumeIntegralInRange(0, 2);
    good.service = driver == 0 ? "" : driver == 1 ? "saa7160" : std::string(fdp.ConsumeIntegralInRange(1, 300), 'v');
    char text[512];
    // The longest text is 381 characters, with a driver name of 300, so the buffer of 512 does not
    // cut it.
    std::snprintf(text, sizeof text,
                  "%s%s%sPCI_CLASS=48000\nPCI_ID=%04X:%04X\nPCI_SUBSYS_ID=%04X:%04X\nPCI_SLOT_NAME=%s\n",
                  driver ? "DRIVER=" : "", driver ? good.service.c_str() : "", driver ? "\n" : "", good.vendorId,
                  good.deviceId, good.subsystemVendorId, good.subsystemDeviceId, "x");
    std::string goodUevent = text;

    p.uevent = static_cast<Shape>(fdp.ConsumeIntegralInRange(0, 7));
    p.revision = static_cast<Shape>(fdp.ConsumeIntegralInRange(0, 7));
    // The oversized text starts with valid ids, so its length is the one reason to refuse it.
    p.ueventText = p.uevent == Shape::kRaw    ? fdp.ConsumeRandomLengthString(300)
                   : p.uevent == Shape::kHuge ? goodUevent + std::string(4096, '#')
                                              : goodUevent;
    std::snprintf(text, sizeof text, "0x%02x\n", good.revision);
    // Forty zeros would read as revision 0, but they exceed the 32 bytes allowed below.
    p.revisionText = p.revision == Shape::kRaw    ? fdp.ConsumeRandomLengthString(40)
                     : p.revision == Shape::kHuge ? std::string(40, '0')
                                                  : std::string(text);
    std::optional<std::string> uevent =
        Lay(folder + "/uevent", p.uevent, p.ueventText, other + "/" + std::to_string(i) + "u");
    std::optional<std::string> revision =
        Lay(folder + "/revision", p.revision, p.revisionText, other + "/" + std::to_string(i) + "r");

    // What the rules say about this device.
    if (p.name[0] == '.' || !uevent || uevent->size() >= 4096) continue;
    platform::PciDevice d;
    d.name = p.name;
    if (!ReadUevent(*uevent, d)) continue;
    // A device whose revision is not wanted is listed with its ids and service but without
    // revision or hardware id, and a missing or malformed revision file does not drop it. For a
    // wanted device the same file would.
    if (wantMode != 0 && !wantedBy(d.vendorId, d.deviceId)) {
      expected[d.name] = d;
      continue;
    }
    if (!revision || revision->size() > 32 || !ReadRevision(*revision, d.revision)) continue;
    d.revisionRead = true;
    d.hardwareId =
        platform::FormatPciHardwareId(d.vendorId, d.deviceId, d.subsystemVendorId, d.subsystemDeviceId, d.revision);
    expected[d.name] = d;
  }

  std::vector<platform::PciDevice> listed;
  platform::RevisionWanted wanted;
  if (wantMode != 0) wanted = wantedBy;
  FUZZ_CHECK(platform::ListPciDevices(root, listed, wanted));
  // Equal sizes are checked first, because the loop below steps through the map without looking
  // for its end.
  FUZZ_CHECK(listed.size() == expected.size());
  // The map is ordered by name, so walking both together also requires the list to come sorted by
  // name, byte by byte.
  auto want = expected.begin();
  for (const platform::PciDevice& got : listed) {
    const platform::PciDevice& e = (want++)->second;
    FUZZ_CHECK(got.name == e.name);
    FUZZ_CHECK(got.vendorId == e.vendorId && got.deviceId == e.deviceId);
    FUZZ_CHECK(got.subsystemVendorId == e.subsystemVendorId && got.subsystemDeviceId == e.subsystemDeviceId);
    FUZZ_CHECK(got.service == e.service);
    FUZZ_CHECK(got.revisionRead == e.revisionRead && got.revision == e.revision);
    FUZZ_CHECK(got.hardwareId == e.hardwareId);
    if (got.revisionRead) {
      hwid::PciDeviceId id{};
      FUZZ_CHECK(hwid::ParsePciHardwareId(got.hardwareId.c_str(), id));
      FUZZ_CHECK(id.VendorId == got.vendorId && id.DeviceId == got.deviceId &&
                 id.SubsystemId == (uint32_t{got.subsystemDeviceId} << 16 | got.subsystemVendorId));
    }
  }

  // A hardware id text of the input's own: refused ones leave the ids untouched.
  std::string text = fdp.ConsumeRemainingBytesAsString();
  hwid::PciDeviceId id{0xDEAD, 0xBEEF, 0xF00D};
  // An accepted text must start with PCI and a backslash in either letter case: 'P' is 0x50, and
  // 0x50 | 0x20 is 0x70, 'p'. The parser sees the text up to its first zero byte.
  if (!hwid::ParsePciHardwareId(text.c_str(), id))
    FUZZ_CHECK(id.VendorId == 0xDEAD && id.DeviceId == 0xBEEF && id.SubsystemId == 0xF00D);
  else
    FUZZ_CHECK(text.size() >= 4 && (text[0] | 0x20) == 'p' && (text[1] | 0x20) == 'c' && (text[2] | 0x20) == 'i' &&
               text[3] == '\\');
  return 0;
}
