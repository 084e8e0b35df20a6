#include "extensions/extension_registry.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "guard/call_record.h"
#include "guard/skip_list.h"
#include "platform/folder_scan.h"
#include "platform/module_loader.h"
#include "util/ascii.h"
#include "util/path_text.h"
#include "util/text_cut.h"
#include "zantrix/exports.h"

namespace zantrix::extensions {
namespace {

// The information call is foreign code: whatever it throws stays on this side.
int32_t CallInfoExport(GetZantrixExtDllInfoFn info, zx::ExtensionModule* record, guard::ModuleId id, bool& threw) {
  threw = false;
  try {
    guard::CallScope scope(id, guard::ExtCall::kGetInfo);
    return info(record);
  } catch (...) {
    threw = true;
    return 0;
  }
}

// The record handed to the information call lies at the start of a mapping of its own with
// 64 KiB behind it and an inaccessible page on either side: a module that writes past the
// record (a bigger record of its own making) hits nothing of the host's, and one that runs
// far off stops at a guard page instead of corrupting memory. Fresh mappings read as zero.
class InfoRecordBlock {
 public:
  static constexpr size_t kSlack = 64 * 1024;

  InfoRecordBlock() : page_(static_cast<size_t>(sysconf(_SC_PAGESIZE))) {
    size_ = page_ + kSlack + page_;
    void* at = mmap(nullptr, size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) return;
    base_ = static_cast<char*>(at);
    if (mprotect(base_ + page_, kSlack, PROT_READ | PROT_WRITE) != 0) {
      munmap(base_, size_);
      base_ = nullptr;
    }
  }
  ~InfoRecordBlock() {
    if (base_) munmap(base_, size_);
  }
  InfoRecordBlock(const InfoRecordBlock&) = delete;
  InfoRecordBlock& operator=(const InfoRecordBlock&) = delete;

  zx::ExtensionModule* record() const {
    return base_ ? reinterpret_cast<zx::ExtensionModule*>(base_ + page_) : nullptr;
  }

 private:
  size_t page_;
  size_t size_ = 0;
  char* base_ = nullptr;
};

static_assert(sizeof(zx::ExtensionModule) < InfoRecordBlock::kSlack);

LoadOutcome OutcomeOf(platform::ModuleProblem problem) {
  switch (problem) {
    case platform::ModuleProblem::kUnreadable: return LoadOutcome::kUnreadable;
    case platform::ModuleProblem::kNotSharedObject: return LoadOutcome::kNotSharedObject;
    case platform::ModuleProblem::kWrongMachine: return LoadOutcome::kWrongMachine;
    case platform::ModuleProblem::kCutShort: return LoadOutcome::kCutShort;
    case platform::ModuleProblem::kNone:
    case platform::ModuleProblem::kLoaderError: break;
  }
  return LoadOutcome::kLoaderError;
}

LoadOutcome OutcomeOf(const platform::SkippedEntry& entry) {
  switch (entry.reason) {
    case platform::ScanSkip::kNotMatching: return LoadOutcome::kSkippedNotMatching;
    case platform::ScanSkip::kNameTooLong: return LoadOutcome::kSkippedNameTooLong;
    case platform::ScanSkip::kNotRegular: return LoadOutcome::kSkippedNotRegular;
    case platform::ScanSkip::kExcluded: break;
  }
  // The scan's mask holds these three only; a folder counts first, as it is no file at all.
  if (entry.attributes & platform::kAttributeDirectory) return LoadOutcome::kSkippedFolder;
  if (entry.attributes & platform::kAttributeHidden) return LoadOutcome::kSkippedHidden;
  return LoadOutcome::kSkippedCompressed;
}

// The registries alive in the process, so that a call site that holds only a module's record
// finds its key: a program has one, a test a few. One made while all are taken keeps its
// modules' keys to itself (their calls count as ones into modules not known).
std::atomic<const ExtensionRegistry*> g_liveRegistries[8];

}  // namespace

ExtensionRegistry::ExtensionRegistry(std::string executableFolder) : executableFolder_(std::move(executableFolder)) {
  for (auto& live : g_liveRegistries) {
    const ExtensionRegistry* none = nullptr;
    if (live.compare_exchange_strong(none, this, std::memory_order_acq_rel)) break;
  }
}

ExtensionRegistry::~ExtensionRegistry() {
  for (auto& live : g_liveRegistries) {
    const ExtensionRegistry* me = this;
    if (live.compare_exchange_strong(me, nullptr, std::memory_order_acq_rel)) break;
  }
}

guard::ModuleId ExtensionRegistry::ModuleIdOf(const zx::ExtensionModule* record) noexcept {
  const auto at = reinterpret_cast<uintptr_t>(record);
  for (const auto& live : g_liveRegistries) {
    const ExtensionRegistry* registry = live.load(std::memory_order_acquire);
    if (!registry) continue;
    // Below the tables the difference wraps around to far beyond them.
    const uintptr_t offset = at - reinterpret_cast<uintptr_t>(registry->records_);
    if (offset < sizeof registry->records_) return registry->ids_[offset / sizeof *registry->records_];
  }
  return 0;
}

void ExtensionRegistry::ScanAll() {
  size_t first = loadRecords_.size();
  ScanExtensionFolder(kCardManagerFolder, zx::kCardManager);
  ScanExtensionFolder(kFilterFolder, zx::kFilter);
  ScanExtensionFolder(kPlugInFolder, zx::kPlugIn);
  if (!skipReport_) return;
  for (size_t i = first; i < loadRecords_.size(); ++i) {
    const LoadRecord& record = loadRecords_[i];
    if (!ReportedAtStart(record.outcome)) continue;
    std::fprintf(skipReport_, "zantrix: skipped %s: %s\n", RelativePath(record).c_str(),
                 DescribeOutcome(record).c_str());
  }
  std::fflush(skipReport_);
}

std::string ExtensionRegistry::RelativePath(const LoadRecord& record) const {
  std::string folder = executableFolder_;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  if (record.path.starts_with(folder)) return record.path.substr(folder.size());
  return record.path;
}

int32_t ExtensionRegistry::FindCardManagerByFileName(const char* fileName) const {
  if (!fileName) return -1;
  for (int32_t i = 0; i < counts_[0]; ++i) {
    if (util::AsciiEqualNoCase(util::FileNamePart(records_[i].path), fileName)) return i;
  }
  return -1;
}

namespace {
std::string DescribeReason(const LoadRecord& record);
}  // namespace

std::string DescribeOutcome(const LoadRecord& record) {
  std::string why = DescribeReason(record);
  if (record.keptLoaded) why += "; it stays loaded, unused, as its information call ran";
  return why;
}

namespace {

// Why, without the note that a module stays loaded.
std::string DescribeReason(const LoadRecord& record) {
  // The loader names the file first; the reader knows which file it is.
  std::string said = record.loaderError;
  if (!record.path.empty() && said.starts_with(record.path + ": ")) said = said.substr(record.path.size() + 2);
  switch (record.outcome) {
    case LoadOutcome::kAccepted: return {};
    case LoadOutcome::kUnreadable: return "cannot be read: " + (said.empty() ? std::string("unknown error") : said);
    case LoadOutcome::kNotSharedObject: return "not a shared object";
    case LoadOutcome::kWrongMachine: return "a shared object for another machine";
    case LoadOutcome::kCutShort: return "cut short: its headers name bytes past the end of the file";
    case LoadOutcome::kLoaderError: return "the loader refused it: " + said;
    case LoadOutcome::kNoMemory: return "no memory for its information record";
    case LoadOutcome::kNoInfoExport: return "no GetZantrixExtDllInfo export";
    case LoadOutcome::kRefused: return "refused by its GetZantrixExtDllInfo (it answered 0)";
    case LoadOutcome::kWrongKind: {
      const char* claimed = ExtensionRegistry::KindLabel(record.claimedKind);
      std::string what = *claimed ? std::string("a ") + claimed + " (kind " + std::to_string(record.claimedKind) + ")"
                                  : "kind " + std::to_string(record.claimedKind);
      return "claims to be " + what + ", not a " + ExtensionRegistry::KindLabel(record.kind) + " as its folder asks";
    }
    case LoadOutcome::kTableFull: {
      int32_t capacity = record.kind == zx::kCardManager ? ExtensionRegistry::kCardManagerCapacity
                         : record.kind == zx::kFilter    ? ExtensionRegistry::kFilterCapacity
                                                         : ExtensionRegistry::kPlugInCapacity;
      return std::string("the ") + ExtensionRegistry::KindLabel(record.kind) + " table is full (" +
             std::to_string(capacity) + " modules)";
    }
    case LoadOutcome::kThrew: return "its GetZantrixExtDllInfo threw an exception";
    case LoadOutcome::kSkippedNotMatching: return std::string("does not match \"") + kExtensionPattern + "\"";
    case LoadOutcome::kSkippedNameTooLong:
      return "its full path is longer than " + std::to_string(platform::kMaxPath - 1) + " characters";
    case LoadOutcome::kSkippedNotRegular: return "not a file (a broken link, a pipe, a device, or gone)";
    case LoadOutcome::kSkippedHidden: return "hidden (its name starts with '.')";
    case LoadOutcome::kSkippedFolder: return "a folder";
    case LoadOutcome::kSkippedCompressed: return "compressed (chattr +c)";
    case LoadOutcome::kSkippedAfterStop:
      return "left out: the program stopped while it was running " +
             (record.stopCall.empty() ? std::string("a call") : record.stopCall) +
             "; it is tried again once the file changes";
  }
  return "unknown";
}

}  // namespace

bool ReportedAtStart(LoadOutcome outcome) {
  return outcome != LoadOutcome::kAccepted && outcome != LoadOutcome::kSkippedNotMatching &&
         outcome != LoadOutcome::kSkippedHidden;
}

void ExtensionRegistry::ScanExtensionFolder(const char* folder, int32_t kind) {
  platform::FolderScan scan(executableFolder_);
  std::vector<platform::SkippedEntry> skipped;
  scan.CollectSkipped(&skipped);
  // The entries passed over before each file keep the records in listing order.
  auto fileSkipped = [&] {
    for (const platform::SkippedEntry& entry : skipped)
      loadRecords_.push_back({entry.path, kind, OutcomeOf(entry), {}, 0, {}});
    skipped.clear();
  };
  scan.Open(folder, kExtensionPattern, kScanExcludeAttributes);
  char path[platform::kMaxPath];
  while (scan.Next(path, nullptr)) {
    fileSkipped();
    LoadExtensionModule(path, kind);
  }
  fileSkipped();
  scan.Close();
}

int32_t ExtensionRegistry::LoadExtensionModule(const char* path, int32_t kind, LoadOutcome* outcome) {
  LoadRecord& entry = loadRecords_.emplace_back(LoadRecord{path ? path : "", kind, LoadOutcome::kAccepted, {}, 0, {}});
  int32_t accepted = FileModule(path, kind, entry);
  if (outcome) *outcome = entry.outcome;
  return accepted;
}

namespace {

// Loading and unloading run the module's own start-up and clean-up code: calls into it too.
platform::ModuleHandle GuardedLoad(guard::ModuleId key, const char* path, platform::ModuleProblem* problem,
                                   std::string* error) {
  guard::CallScope scope(key, guard::ExtCall::kLoad);
  return platform::LoadModule(path, problem, error);
}

void GuardedUnload(guard::ModuleId key, platform::ModuleHandle module) {
  {
    guard::CallScope scope(key, guard::ExtCall::kUnload);
    platform::UnloadModule(module);
  }
  guard::ForgetModule(key);
}

}  // namespace

int32_t ExtensionRegistry::FileModule(const char* path, int32_t kind, LoadRecord& entry) {
  if (skipList_ && path) {
    if (const guard::SkipEntry* skip = skipList_->Find(path)) {
      entry.outcome = LoadOutcome::kSkippedAfterStop;
      entry.stopCall = skip->call;
      return 0;
    }
  }
  InfoRecordBlock block;
  zx::ExtensionModule* record = block.record();
  if (!record) {
    entry.outcome = LoadOutcome::kNoMemory;
    return 0;
  }
  // The module's key from before its start-up code runs on, filed or not.
  const guard::ModuleId id = guard::NewModuleId();
  guard::NameModule(id, path);
  platform::ModuleProblem problem = platform::ModuleProblem::kNone;
  platform::ModuleHandle module = GuardedLoad(id, path, &problem, &entry.loaderError);
  if (!module) {
    guard::ForgetModule(id);
    entry.outcome = OutcomeOf(problem);
    return 0;
  }
  auto info = reinterpret_cast<GetZantrixExtDllInfoFn>(platform::FindExport(module, zx::kGetZantrixExtDllInfoName));
  if (!info) {
    GuardedUnload(id, module);
    entry.outcome = LoadOutcome::kNoInfoExport;
    return 0;
  }
  // From here on the module stays loaded: its information call may start threads of its own,
  // and code that is unmapped under a running thread takes the process down unnamed.
  std::vector<platform::ImageRange> ranges = platform::ModuleImageRanges(module);
  guard::MapModuleImage(id, ranges.data(), ranges.size());

  util::CopyCut(record->path, sizeof record->path, path);
  // path and module are the host's: what the module writes there is put right afterwards.
  char hostPath[sizeof record->path];
  std::memcpy(hostPath, record->path, sizeof hostPath);
  bool threw = false;
  int32_t accepted = CallInfoExport(info, record, id, threw);
  std::memcpy(record->path, hostPath, sizeof hostPath);
  record->module = nullptr;
  if (accepted == 0) {
    entry.keptLoaded = true;
    entry.outcome = threw ? LoadOutcome::kThrew : LoadOutcome::kRefused;
    return accepted;
  }
  if (record->kind != kind) {
    entry.keptLoaded = true;
    entry.outcome = LoadOutcome::kWrongKind;
    entry.claimedKind = record->kind;
    return accepted;
  }
  ExtensionTable table = Table(kind);
  if (table.count >= table.capacity) {
    entry.keptLoaded = true;
    entry.outcome = LoadOutcome::kTableFull;
    return 0;
  }
  // A module may write its texts without a terminating zero; every reader relies on one,
  // and the cut must not leave half a character behind.
  util::CopyCutWithin(record->name, sizeof record->name, record->name, sizeof record->name);
  util::CopyCutWithin(record->description, sizeof record->description, record->description, sizeof record->description);
  record->module = module;
  zx::ExtensionModule* filed = MutableRecords(kind) + table.count;
  *filed = *record;
  ids_[filed - records_] = id;
  ++counts_[kind - 1];
  entry.outcome = LoadOutcome::kAccepted;
  return accepted;
}
ExtensionTable ExtensionRegistry::Table(int32_t kind) const {
  switch (kind) {
    case zx::kCardManager: return {records_, counts_[0], kCardManagerCapacity};
    case zx::kFilter: return {records_ + kCardManagerCapacity, counts_[1], kFilterCapacity};
    case zx::kPlugIn: return {records_ + kCardManagerCapacity + kFilterCapacity, counts_[2], kPlugInCapacity};
    case zx::kEventManager:
      return {records_ + kCardManagerCapacity + kFilterCapacity + kPlugInCapacity, counts_[3], kEventManagerCapacity};
    default: return {nullptr, 0, 0};
  }
}

zx::ExtensionModule* ExtensionRegistry::MutableRecords(int32_t kind) {
  return const_cast<zx::ExtensionModule*>(Table(kind).records);
}

const char* ExtensionRegistry::KindLabel(int32_t kind) {
  switch (kind) {
    case zx::kCardManager: return "Card Manager";
    case zx::kFilter: return "Filter";
    case zx::kPlugIn: return "Plugin";
    case zx::kEventManager: return "Event Manager";
    default: return "";
  }
}

}  // namespace zantrix::extensions
