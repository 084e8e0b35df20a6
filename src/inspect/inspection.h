// What a start of the program would do with this layout, this current directory and this
// machine, found by the very code a start runs (registry scan, settings reading, model
// database, identification) and kept as facts for a report. Writes nothing: the settings file
// is read, never created or saved, and the log folder is not created.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "extensions/extension_registry.h"
#include "guard/call_record.h"
#include "guard/skip_list.h"
#include "hwid/model_database.h"
#include "hwid/model_records.h"
#include "settings/program_settings.h"
#include "settings/settings_store.h"

namespace zantrix::inspect {

struct InspectOptions {
  std::string executableFolder;  // the layout: the extension folders lie in it; ends in '/'
  std::string sysfsRoot = "/sys";
  std::string homeFolder;   // for the default log folder; may be empty
  std::string stateFolder;  // the crash guard's folder; empty: none
  // The modules alone: no settings, model database, devices or pages, and an exit status
  // that depends on the modules only (an author's build folder has no model file).
  bool modulesOnly = false;
};

// One entry of an extension folder and what became of it.
struct ModuleRow {
  std::string folder;        // "CardManagers", "Filters" or "Plug-Ins"
  std::string relativePath;  // below the layout, e.g. "CardManagers/foo.dll"
  int32_t kind = 0;          // the folder's kind
  extensions::LoadOutcome outcome = extensions::LoadOutcome::kAccepted;
  std::string reason;  // empty when accepted; the very text a start writes
  // What the inspector found out beyond the reason: the ELF class and machine of a module
  // built for another one, the target of a broken link. Empty when there is nothing to add.
  std::string detail;
  bool reportedAtStart = false;  // a start writes a "skipped" line for it
  // Accepted only: the record the module filled in and its version note.
  std::string name;
  std::string description;
  std::string fileVersion;
  bool hasFileVersion = false;
  bool hasSdkVersion = false;
  uint32_t sdkVersion = 0;  // major << 16 | minor
};

// Modules that a start loads side by side although they cannot both be meant: two of one
// name in one kind's table (lookups by name find the first; the second gets no page of its
// own), or file names that differ only in letter case (one file on the file systems the
// "*.dll" rule comes from; here both are loaded).
enum class ClashKind { kSameName, kNamesDifferOnlyInCase };

struct Clash {
  ClashKind kind = ClashKind::kSameName;
  std::string name;                // kSameName: the name both answered; kNamesDifferOnlyInCase: empty
  int32_t moduleKind = 0;          // kSameName: the table
  std::vector<std::string> files;  // below the layout, in scan order
};

struct SettingsSection {
  std::string path;     // the file a start opens: "Zantrix.xml" in the current directory
  bool opened = false;  // false only when no XML document can be made
  settings::SettingsFileCheck check;
  settings::ProgramSettingValues values;
  bool logFolderExists = false;
};

struct ModelSection {
  bool tried = false;  // a start loads the file only with open settings
  std::string path;    // the "ModelDataFileName" setting as a start resolves it
  int32_t apiVersion = 0;
  hwid::ModelLoadResult result;
  hwid::ModelFileCounts counts;
  bool loaded() const { return result.status == hwid::ModelLoadStatus::kLoaded; }
};

struct DeviceRow {
  std::string address;
  std::string hardwareId;
  std::string service;
  bool knownChip = false;
  std::vector<std::string> models;  // the models it identified, each once, in match order
  std::vector<std::string>
      videoNodes;  // the video devices its driver made ("/dev/video0"): what a V4L2 card manager opens
};

// A card-manager entry a start tries, in the order it tries them.
struct PageRow {
  bool builtIn = false;
  std::string category;  // model-selected entries only
  hwid::CardManagerEntry entry{};
  int32_t cardManager = -1;  // index into the card-manager table; -1: not installed
  std::string cardManagerPath;
  bool noRoom = false;  // installed, but the window's pages are all taken by then
  bool installed() const { return cardManager >= 0; }
  bool givesPage() const { return installed() && !noRoom; }
};

// Marks the installed entries beyond the first room ones as getting no page: the window
// holds that many device pages beside the Home page, and a start makes no more.
void MarkPagesWithoutRoom(std::vector<PageRow>& pages, int room);

// The clashes among rows in scan order (see Clash).
std::vector<Clash> FindClashes(const std::vector<ModuleRow>& modules);

// "32-bit i386, this program needs 64-bit x86-64" for an ELF file built for another class,
// byte order or machine than this program; empty for a match or a file that is no ELF file.
std::string ForeignElfDetail(const std::string& path);

// True when some process holds a lock on the file at path, found without taking one (a lock
// of ours, however short, would make a start beginning at that moment think a copy runs).
bool LockedByAnyone(const std::string& path);

// The crash guard's files, read and never written.
struct GuardSection {
  std::string folder;  // empty: no crash guard
  std::string skipFile;
  std::string skipFileError;  // why the skip list could not be read; empty when it could
  std::vector<guard::SkipEntry> leftOut;
  bool running = false;                     // a running copy holds the call record
  std::optional<guard::LeftCall> lastStop;  // the call the last run ended in: a start asks about it
};

// The inspection's JSON schema; grows by one with each change a reader must know about.
inline constexpr int kJsonSchemaVersion = 2;

struct Inspection {
  std::string layout;
  bool modulesOnly = false;  // the sections after the modules were not asked for
  std::vector<ModuleRow> modules;
  std::vector<Clash> clashes;
  SettingsSection settings;
  ModelSection models;
  bool devicesListed = false;  // the sysfs devices folder could be read
  bool identified = false;     // the devices were matched (the model file loaded)
  std::vector<DeviceRow> devices;
  std::vector<hwid::ModelRecord> identifiedModels;  // ascending model name
  std::vector<std::string> unservedCategories;      // identified, but no card manager for the version
  std::vector<PageRow> pages;                       // model-selected entries (ascending category), then the built-ins
  GuardSection guard;

  // 0 when every module found loaded, no two clash and (unless modulesOnly) the model file
  // loaded; 1 otherwise.
  int ExitStatus() const;
};

// The registry's scan runs into registry, which keeps the modules loaded: the facts above
// read its records. registry must be fresh and on options.executableFolder.
Inspection Inspect(const InspectOptions& options, extensions::ExtensionRegistry& registry);

}  // namespace zantrix::inspect
