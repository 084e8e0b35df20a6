#include "inspect/inspection.h"

#include "app/main_dialog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>

#include "guard/crash_guard.h"
#include "hwid/builtin_entries.h"
#include "platform/file_version.h"
#include "platform/folder_scan.h"
#include "platform/pci_devices.h"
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
    if (record.outcome != extensions::LoadOutcome::kAccepted || record.kind < 1 || record.kind > 4) continue;
    // Accepted records are appended to their table in the order they were met.
    const zx::ExtensionModule& module = registry.Record(record.kind, accepted[record.kind - 1]++);
    row.name = module.name;
    row.description = module.description;
    char version[platform::kMaxPath] = "";
    row.hasFileVersion = platform::GetModuleFileVersion(module.module, version, sizeof version) == 1;
    row.fileVersion = version;
  }
}

void ReadSettings(const InspectOptions& options, zx::SettingsStorage*& store, Inspection& out) {
  SettingsSection& section = out.settings;
  section.path = Resolved(app::kProgramSettingsFile);
  section.opened = settings::OpenSettingsFileReadOnly(app::kProgramSettingsFile, &store,
                                                      util::DefaultXmlDocumentFactory(), &section.check);
  if (!section.opened) store = nullptr;
  section.values = app::ReadProgramSettingValues(store, app::DefaultLogFolder(options.homeFolder));
  section.logFolderExists = IsFolder(section.values.logFolder);
}

void ReadDevices(const hwid::PciScanReport& report, Inspection& out) {
  out.devicesListed = report.listed;
  for (const hwid::ScannedDevice& device : report.devices) {
    DeviceRow& row = out.devices.emplace_back();
    row.address = device.address;
    row.hardwareId = device.hardwareId;
    row.service = device.service;
    row.knownChip = device.knownChip;
    for (const hwid::ModelRecord& model : device.models)
      if (std::find(row.models.begin(), row.models.end(), model.Name) == row.models.end())
        row.models.push_back(model.Name);
  }
}

// Without a loaded model file a start matches nothing; the devices are still worth listing.
void ListDevicesOnly(const InspectOptions& options, Inspection& out) {
  std::vector<platform::PciDevice> devices;
  out.devicesListed = platform::ListPciDevices(options.sysfsRoot, devices);
  for (const platform::PciDevice& device : devices)
    out.devices.push_back({device.name, device.hardwareId, device.service, false, {}});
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

// The skip list, and the call record without taking it: a running copy holds its lock.
void ReadGuard(const InspectOptions& options, guard::SkipList& skipList, GuardSection& out) {
  out.folder = options.stateFolder;
  if (out.folder.empty()) return;
  out.skipFile = out.folder + "/" + guard::kSkipFileName;
  std::string why;
  if (!skipList.Load(out.skipFile, why)) out.skipFileError = why;
  out.leftOut = skipList.entries();
  std::string recordPath = out.folder + "/" + guard::kRecordFileName;
  int fd = open(recordPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    out.running = !guard::LockRecordFile(fd, LOCK_SH) && errno == EWOULDBLOCK;
    auto bytes = std::make_unique<guard::RecordLayout>();
    if (!out.running && pread(fd, bytes.get(), sizeof *bytes, 0) == static_cast<ssize_t>(sizeof *bytes))
      out.lastStop = guard::ReadLeftCall(bytes.get(), sizeof *bytes);
  }
  close(fd);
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
  return models.loaded() ? 0 : 1;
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
    ReadDevices(scan, out);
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
  MarkPagesWithoutRoom(out.pages, app::MainDialog::kMaxPages - 1);  // the Home page is the first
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
