#include "inspect/inspection.h"

#include <sys/stat.h>
#include <unistd.h>

#include <elf.h>
#include <fcntl.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "extensions/page_capacity.h"
#include "guard/crash_guard.h"
#include "hwid/builtin_entries.h"
#include "platform/file_io.h"
#include "platform/file_version.h"
#include "platform/folder_scan.h"
#include "platform/pci_devices.h"
#include "shipped/v4l2/video_nodes.h"
#include "util/ascii.h"
#include "util/xml_document.h"
#include "zantrix/settings_storage.h"

namespace zantrix::inspect {
namespace {

const char* FolderOf(int32_t kind) {
  switch (kind) {
    case zx::kCardManager: return extensions::kCardManagerFolder;
    case zx::kFilter: return extensions::kFilterFolder;
    case zx::kPlugIn: return extensions::kPlugInFolder;
    default: return "";
  }
}

// A relative name as the process resolves it: against the current directory.
std::string Resolved(const std::string& name) {
  if (name.starts_with('/')) return name;
  char here[4096];
  if (!getcwd(here, sizeof here)) return name;
  std::string path = here;
  if (path.back() != '/') path += '/';
  return path + name;
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The class, byte order and machine of an ELF header, in the words of a report.
struct ElfIdentity {
  unsigned char elfClass = 0;
  unsigned char data = 0;
  uint16_t machine = 0;
  bool operator==(const ElfIdentity&) const = default;
};

std::optional<ElfIdentity> ReadElfIdentity(const std::string& path) {
  unsigned char head[EI_NIDENT + 4] = {};
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  ssize_t got = pread(fd, head, sizeof head, 0);
  close(fd);
  if (got != static_cast<ssize_t>(sizeof head) || std::memcmp(head, ELFMAG, SELFMAG) != 0) return std::nullopt;
  ElfIdentity id;
  id.elfClass = head[EI_CLASS];
  id.data = head[EI_DATA];
  // e_machine follows e_type, both 16 bits in the file's own byte order.
  const unsigned char* m = head + EI_NIDENT + 2;
  id.machine =
      id.data == ELFDATA2MSB ? static_cast<uint16_t>(m[0] << 8 | m[1]) : static_cast<uint16_t>(m[1] << 8 | m[0]);
  return id;
}

std::string Describe(const ElfIdentity& id) {
  std::string text = id.elfClass == ELFCLASS32 ? "32-bit " : id.elfClass == ELFCLASS64 ? "64-bit " : "unknown-class ";
  switch (id.machine) {
    case EM_386: text += "i386"; break;
    case EM_X86_64: text += "x86-64"; break;
    case EM_ARM: text += "ARM"; break;
    case EM_AARCH64: text += "AArch64"; break;
    case EM_RISCV: text += "RISC-V"; break;
    case EM_PPC: text += "PowerPC"; break;
    case EM_PPC64: text += "PowerPC64"; break;
    case EM_S390: text += "S/390"; break;
    case EM_MIPS: text += "MIPS"; break;
    case EM_SPARCV9: text += "SPARC V9"; break;
    case 258: text += "LoongArch"; break;
    default: text += "machine " + std::to_string(id.machine); break;
  }
  if (id.data == ELFDATA2MSB) text += " (big-endian)";
  return text;
}

// A broken link's target, else the ELF facts of a module built for another machine.
std::string MoreAbout(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char target[4096];
    ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    struct stat to {};
    if (n < 0 || stat(path.c_str(), &to) == 0) return {};
    target[n] = '\0';
    int error = errno;
    return std::string("a broken link to '") + target + "'" +
           (error == ENOENT ? "" : std::string(": ") + std::strerror(error));
  }
  return ForeignElfDetail(path);
}

void ReadModules(const extensions::ExtensionRegistry& registry, Inspection& out) {
  int32_t accepted[4] = {0, 0, 0, 0};
  for (const extensions::LoadRecord& record : registry.LoadRecords()) {
    ModuleRow& row = out.modules.emplace_back();
    row.folder = FolderOf(record.kind);
    row.relativePath = registry.RelativePath(record);
    row.kind = record.kind;
    row.outcome = record.outcome;
    row.reason = extensions::DescribeOutcome(record);
    row.reportedAtStart = extensions::ReportedAtStart(record.outcome);
    if (record.outcome != extensions::LoadOutcome::kAccepted) row.detail = MoreAbout(out.layout + row.relativePath);
    if (record.outcome != extensions::LoadOutcome::kAccepted || record.kind < 1 || record.kind > 4) continue;
    // Accepted records are appended to their table in the order they were met.
    const zx::ExtensionModule& module = registry.Record(record.kind, accepted[record.kind - 1]++);
    row.name = module.name;
    row.description = module.description;
    char version[platform::kMaxPath] = "";
    row.hasFileVersion = platform::GetModuleFileVersion(module.module, version, sizeof version) == 1;
    row.fileVersion = version;
    row.hasSdkVersion = platform::GetModuleSdkVersion(module.module, &row.sdkVersion);
  }
}

void ReadSettings(const InspectOptions& options, zx::SettingsStorage*& store, Inspection& out) {
  SettingsSection& section = out.settings;
  section.path = Resolved(settings::kProgramSettingsFile);
  section.opened = settings::OpenSettingsFileReadOnly(settings::kProgramSettingsFile, &store,
                                                      util::DefaultXmlDocumentFactory(), &section.check);
  if (!section.opened) store = nullptr;
  section.values = settings::ReadProgramSettingValues(store, settings::DefaultLogFolder(options.homeFolder));
  section.logFolderExists = IsFolder(section.values.logFolder);
}

void ReadDevices(const std::string& sysfsRoot, const hwid::PciScanReport& report, Inspection& out) {
  const std::vector<v4l2::VideoNode> nodes = v4l2::FindVideoNodes(sysfsRoot);
  out.devicesListed = report.listed;
  for (const hwid::ScannedDevice& device : report.devices) {
    DeviceRow& row = out.devices.emplace_back();
    row.address = device.address;
    row.hardwareId = device.hardwareId;
    row.service = device.service;
    row.knownChip = device.knownChip;
    row.videoNodes = v4l2::VideoNodesOf(nodes, device.address);
    for (const hwid::ModelRecord& model : device.models)
      if (std::find(row.models.begin(), row.models.end(), model.Name) == row.models.end())
        row.models.push_back(model.Name);
  }
}

// Without a loaded model file a start matches nothing; the devices are still worth listing.
void ListDevicesOnly(const InspectOptions& options, Inspection& out) {
  std::vector<platform::PciDevice> devices;
  out.devicesListed = platform::ListPciDevices(options.sysfsRoot, devices);
  const std::vector<v4l2::VideoNode> nodes = v4l2::FindVideoNodes(options.sysfsRoot);
  for (const platform::PciDevice& device : devices)
    out.devices.push_back(
        {device.name, device.hardwareId, device.service, false, {}, v4l2::VideoNodesOf(nodes, device.name)});
}

PageRow Page(const extensions::ExtensionRegistry& registry, const hwid::CardManagerEntry& entry, bool builtIn,
             std::string category) {
  PageRow row;
  row.builtIn = builtIn;
  row.category = std::move(category);
  row.entry = entry;
  row.cardManager = registry.FindCardManagerByFileName(entry.Name);
  if (row.cardManager >= 0) row.cardManagerPath = registry.Record(zx::kCardManager, row.cardManager).path;
  return row;
}

// The skip list, and the call record without locking it: a running copy holds its lock.
void ReadGuard(const InspectOptions& options, guard::SkipList& skipList, GuardSection& out) {
  out.folder = options.stateFolder;
  if (out.folder.empty()) return;
  out.skipFile = out.folder + "/" + guard::kSkipFileName;
  std::string why;
  if (!skipList.Load(out.skipFile, why)) out.skipFileError = why;
  out.leftOut = skipList.entries();
  std::string recordPath = out.folder + "/" + guard::kRecordFileName;
  platform::OpenedFile record = platform::OpenRegularFile(recordPath.c_str(), O_NOFOLLOW);
  if (record.status == platform::ReadFileStatus::kRead) {
    const int fd = record.fd;
    out.running = LockedByAnyone(recordPath);
    // The kernel lets go of a dead run's lock a moment after its parent has seen it end: a
    // look right after a crash waits for that rather than report a running copy.
    for (int i = 0; i < 500 && out.running && guard::RecordWriterIsGone(fd); ++i) {
      usleep(10000);
      out.running = LockedByAnyone(recordPath);
    }
    auto bytes = std::make_unique<guard::RecordLayout>();
    if (!out.running && pread(fd, bytes.get(), sizeof *bytes, 0) == static_cast<ssize_t>(sizeof *bytes))
      out.lastStop = guard::ReadLeftCall(bytes.get(), sizeof *bytes);
    close(fd);
  }
  // The module the last run stopped in would take this inspection down too: it is not
  // loaded here (only in memory; nothing is written).
  struct stat now {};
  const std::optional<guard::LeftCall>& last = out.lastStop;
  if (last && !last->path.empty() && stat(last->path.c_str(), &now) == 0 && now.st_size == last->size &&
      now.st_mtim.tv_sec == last->mtimeSec && now.st_mtim.tv_nsec == last->mtimeNsec && !skipList.Find(last->path))
    skipList.Add({last->path, last->size, last->mtimeSec, last->mtimeNsec, 0,
                  std::string(guard::CallName(last->call)) + " (so it is not loaded here; the next start asks)"});
}

}  // namespace

int Inspection::ExitStatus() const {
  for (const ModuleRow& row : modules)
    if (row.reportedAtStart) return 1;
  if (!clashes.empty()) return 1;
  return modulesOnly || models.loaded() ? 0 : 1;
}

std::vector<Clash> FindClashes(const std::vector<ModuleRow>& modules) {
  std::vector<Clash> clashes;
  // Same name within one kind's table.
  std::map<std::pair<int32_t, std::string>, std::vector<std::string>> byName;
  std::vector<std::pair<int32_t, std::string>> nameOrder;
  // Same file name but for case, within one folder: the entries a start considers.
  std::map<std::string, std::vector<std::string>> byFolded;
  std::vector<std::string> foldedOrder;
  for (const ModuleRow& row : modules) {
    if (row.outcome == extensions::LoadOutcome::kAccepted) {
      auto key = std::make_pair(row.kind, row.name);
      if (byName[key].empty()) nameOrder.push_back(key);
      byName[key].push_back(row.relativePath);
    }
    if (row.outcome == extensions::LoadOutcome::kSkippedNotMatching ||
        row.outcome == extensions::LoadOutcome::kSkippedHidden)
      continue;
    std::string folded = row.relativePath;
    util::AsciiLowerInPlace(folded);
    if (byFolded[folded].empty()) foldedOrder.push_back(folded);
    byFolded[folded].push_back(row.relativePath);
  }
  for (const auto& key : nameOrder)
    if (byName[key].size() > 1) clashes.push_back({ClashKind::kSameName, key.second, key.first, byName[key]});
  for (const std::string& folded : foldedOrder)
    if (byFolded[folded].size() > 1) clashes.push_back({ClashKind::kNamesDifferOnlyInCase, {}, 0, byFolded[folded]});
  return clashes;
}

std::string ForeignElfDetail(const std::string& path) {
  static const std::optional<ElfIdentity> ours = ReadElfIdentity("/proc/self/exe");
  std::optional<ElfIdentity> theirs = ReadElfIdentity(path);
  if (!ours || !theirs || *ours == *theirs) return {};
  return Describe(*theirs) + ", this program needs " + Describe(*ours);
}

bool LockedByAnyone(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  // The kernel's list of every lock held: "1: FLOCK  ADVISORY  WRITE 4711 08:02:131090 0 EOF",
  // the device as hexadecimal major:minor. Waiters ("1: -> FLOCK ...") hold nothing.
  std::ifstream locks("/proc/locks");
  bool sameInodeElsewhere = false;
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string number, type, mode, access, pid, where;
    if (!(fields >> number >> type) || type == "->") continue;
    if (!(fields >> mode >> access >> pid >> where)) continue;
    unsigned major = 0, minor = 0;
    unsigned long long inode = 0;
    if (std::sscanf(where.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3 || inode != st.st_ino) continue;
    if (major == ::major(st.st_dev) && minor == ::minor(st.st_dev)) return true;
    sameInodeElsewhere = true;
  }
  // On an overlay or a btrfs subvolume the kernel names another device than stat does; the
  // inode alone is then the best match there is.
  return sameInodeElsewhere;
}

Inspection Inspect(const InspectOptions& options, extensions::ExtensionRegistry& registry) {
  Inspection out;
  out.layout = options.executableFolder;

  // The modules a start leaves out, then stage 4: the scan.
  guard::SkipList skipList;
  ReadGuard(options, skipList, out.guard);
  if (!out.guard.folder.empty() && out.guard.skipFileError.empty()) registry.SetSkipList(&skipList);
  registry.ScanAll();
  registry.SetSkipList(nullptr);
  ReadModules(registry, out);
  out.clashes = FindClashes(out.modules);
  out.modulesOnly = options.modulesOnly;
  if (options.modulesOnly) return out;

  // Stages 5 and 6: the settings file, then with it the model file and the hardware.
  zx::SettingsStorage* store = nullptr;
  ReadSettings(options, store, out);
  hwid::ModelDatabase database(util::DefaultXmlDocumentFactory(), nullptr, options.sysfsRoot);
  hwid::PciScanReport scan;
  database.ReportScanTo(&scan);
  out.models.tried = store != nullptr;
  out.models.path = Resolved(out.settings.values.modelDataFileName);
  out.models.apiVersion = out.settings.values.apiVersion;
  if (store) {
    database.LoadModelFile(out.settings.values.modelDataFileName.c_str());
    out.models.result = database.loadResult();
  }
  if (out.models.loaded()) {
    out.models.counts = database.CountEntries();
    database.ScanPciDevices(out.settings.values.apiVersion);
    out.identified = true;
    ReadDevices(options.sysfsRoot, scan, out);
  } else {
    ListDevicesOnly(options, out);
  }
  // Never saved: the read-only store refuses every save before it touches the disk.
  if (store) store->Release();

  for (const auto& [name, record] : database.modelTable()) {
    out.identifiedModels.push_back(record);
    if (!database.cardManagerTable().Contains(record.Category) &&
        std::find(out.unservedCategories.begin(), out.unservedCategories.end(), record.Category) ==
            out.unservedCategories.end())
      out.unservedCategories.push_back(record.Category);
  }
  std::sort(out.unservedCategories.begin(), out.unservedCategories.end());

  // Stage 20 (only with the models ready), then stage 22.
  for (const auto& [category, entry] : database.cardManagerTable())
    out.pages.push_back(Page(registry, entry, false, category));
  for (const hwid::BuiltInEntry& builtIn : hwid::BuiltInEntries())
    out.pages.push_back(Page(registry, builtIn.entry, true, {}));
  MarkPagesWithoutRoom(out.pages, extensions::kMaxDevicePages);
  return out;
}

void MarkPagesWithoutRoom(std::vector<PageRow>& pages, int room) {
  for (PageRow& p : pages) {
    if (!p.installed()) continue;
    if (room > 0)
      --room;
    else
      p.noRoom = true;
  }
}

}  // namespace zantrix::inspect
