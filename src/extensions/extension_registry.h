// The extension modules the program loaded at start, one fixed table per kind.
//
// Filled once by the start-up scan on the main thread, read-only afterwards: an index into
// a table stays valid for the life of the process, and so do the module handles.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "guard/module_id.h"
#include "zantrix/extension_module.h"

namespace zantrix::guard {
class SkipList;
}

namespace zantrix::extensions {

// Excluded from the scan: hidden, directory and compressed files.
inline constexpr uint32_t kScanExcludeAttributes = 0x812;
inline constexpr const char* kExtensionPattern = "*.dll";

inline constexpr const char* kCardManagerFolder = "CardManagers";
inline constexpr const char* kFilterFolder = "Filters";
inline constexpr const char* kPlugInFolder = "Plug-Ins";

// Why a single file did or did not end in a table.
enum class LoadOutcome {
  kAccepted,
  // Never handed to the loader, or refused by it:
  kUnreadable,       // cannot be opened or read, or is no regular file
  kNotSharedObject,  // no ELF shared object
  kWrongMachine,     // a shared object for another class or machine
  kCutShort,         // cut or damaged: its headers name bytes past its end
  kLoaderError,      // the loader refused it
  kNoMemory,         // no memory for the information record
  // Loaded, then unloaded again:
  kNoInfoExport,  // no GetZantrixExtDllInfo
  // Loaded and kept loaded, unused: the information call ran, and may have left threads
  // running in the module's code.
  kRefused,    // the information call answered zero
  kWrongKind,  // claims another kind than the folder's
  kTableFull,  // the table of that kind has no room left
  kThrew,      // the information call threw an exception
  // Passed over by the folder scan, never loaded:
  kSkippedNotMatching,  // the name does not end in ".dll"
  kSkippedNameTooLong,  // its full path would not fit in 260 characters
  kSkippedNotRegular,   // no file: a broken link, a pipe, a device, gone
  kSkippedHidden,       // the name starts with '.'
  kSkippedFolder,       // a folder
  kSkippedCompressed,   // the compression flag is set
  kSkippedAfterStop,    // on the skip list: the program stopped while it ran, and it is unchanged
};

// What became of one file the registry looked at.
struct LoadRecord {
  std::string path;
  int32_t kind;  // the kind asked for: the folder's
  LoadOutcome outcome;
  std::string loaderError;  // kLoaderError: the loader's text (dlerror); kUnreadable: the system's
  int32_t claimedKind = 0;  // kWrongKind: the kind the module wrote into its record
  std::string stopCall;     // kSkippedAfterStop: the call it was running then
  bool keptLoaded = false;  // not filed, but left loaded (see LoadOutcome)
};

// Why a file was skipped, in words, e.g. "no GetZantrixExtDllInfo export"; the loader's or the
// system's own text is part of it. Empty for an accepted module.
std::string DescribeOutcome(const LoadRecord& record);
// Whether a start says so on stderr when it skips the file. Files that do not match "*.dll"
// are no modules, and a hidden one was hidden on purpose: those are passed over silently.
bool ReportedAtStart(LoadOutcome outcome);

struct ExtensionTable {
  const zx::ExtensionModule* records;
  int32_t count;
  int32_t capacity;
};

class ExtensionRegistry {
 public:
  static constexpr int32_t kCardManagerCapacity = 8;
  static constexpr int32_t kFilterCapacity = 16;
  static constexpr int32_t kPlugInCapacity = 16;
  static constexpr int32_t kEventManagerCapacity = 8;

  // executableFolder ends in '/': the three extension folders lie in it.
  explicit ExtensionRegistry(std::string executableFolder);
  ~ExtensionRegistry();
  ExtensionRegistry(const ExtensionRegistry&) = delete;
  ExtensionRegistry& operator=(const ExtensionRegistry&) = delete;

  // The start-up scan: "CardManagers" as kind 1, "Filters" as 2, "Plug-Ins" as 3.
  void ScanAll();
  // Loads every "*.dll" of the folder in listing order.
  void ScanExtensionFolder(const char* folder, int32_t kind);
  // Loads one module and files it. Returns the information call's result, or 0 when the
  // module could not be loaded, has no information export or finds its table full.
  // Whatever the outcome, it is also appended to LoadRecords.
  int32_t LoadExtensionModule(const char* path, int32_t kind, LoadOutcome* outcome = nullptr);

  // Every file looked at so far, loaded or passed over, in the order it was met.
  const std::vector<LoadRecord>& LoadRecords() const { return loadRecords_; }
  // The record's path below the executable folder, e.g. "CardManagers/foo.dll".
  std::string RelativePath(const LoadRecord& record) const;

  // From then on ScanAll writes one line per skipped module that ReportedAtStart names to
  // stream (not owned; null stops it): "zantrix: skipped CardManagers/foo.dll: <reason>".
  void ReportSkipsTo(std::FILE* stream) { skipReport_ = stream; }
  // The modules to leave out (not owned; null: none). Consulted before each file is loaded;
  // the list drops entries whose files have changed.
  void SetSkipList(guard::SkipList* list) { skipList_ = list; }

  // The index of the first card manager whose file name (the path after its last '/')
  // equals fileName, letter case aside; -1 when none was loaded.
  int32_t FindCardManagerByFileName(const char* fileName) const;

  // Read access; kind 1..4. An unknown kind gives an empty table.
  ExtensionTable Table(int32_t kind) const;
  int32_t Count(int32_t kind) const { return Table(kind).count; }
  const zx::ExtensionModule& Record(int32_t kind, int32_t index) const { return Table(kind).records[index]; }

  static const char* KindLabel(int32_t kind);

  // The crash guard's key of the module whose record in a table this is: the one it was given
  // before it was loaded, kept for the life of the process. 0 for a record of no registry's
  // (a call with it is recorded as one into a module not known). A few loads and compares,
  // safe from any thread.
  static guard::ModuleId ModuleIdOf(const zx::ExtensionModule* record) noexcept;

  const std::string& executableFolder() const { return executableFolder_; }

 private:
  int32_t FileModule(const char* path, int32_t kind, LoadRecord& entry);
  zx::ExtensionModule* MutableRecords(int32_t kind);

  std::string executableFolder_;
  static constexpr int32_t kModuleCapacity =
      kCardManagerCapacity + kFilterCapacity + kPlugInCapacity + kEventManagerCapacity;
  // The four tables one after another, in the order of their kinds, and beside each record
  // the key its module was loaded under.
  zx::ExtensionModule records_[kModuleCapacity] = {};
  guard::ModuleId ids_[kModuleCapacity] = {};
  int32_t counts_[4] = {0, 0, 0, 0};
  std::vector<LoadRecord> loadRecords_;
  std::FILE* skipReport_ = nullptr;      // Not owned.
  guard::SkipList* skipList_ = nullptr;  // Not owned.
};

}  // namespace zantrix::extensions
