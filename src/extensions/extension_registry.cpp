#include "extensions/extension_registry.h"

#include <cstring>

#include "platform/folder_scan.h"
#include "platform/module_loader.h"
#include "util/path_text.h"
#include "zantrix/exports.h"

namespace zantrix::extensions {
namespace {

// The information call is foreign code: whatever it throws stays on this side.
int32_t CallInfoExport(GetZantrixExtDllInfoFn info, zx::ExtensionModule* record) {
  try {
    return info(record);
  } catch (...) {
    return 0;
  }
}

}  // namespace

ExtensionRegistry::ExtensionRegistry(std::string executableFolder)
    : executableFolder_(std::move(executableFolder)) {}

void ExtensionRegistry::ScanAll() {
  ScanExtensionFolder(kCardManagerFolder, zx::kCardManager);
  ScanExtensionFolder(kFilterFolder, zx::kFilter);
  ScanExtensionFolder(kPlugInFolder, zx::kPlugIn);
}

void ExtensionRegistry::ScanExtensionFolder(const char* folder, int32_t kind) {
  platform::FolderScan scan(executableFolder_);
  scan.Open(folder, kExtensionPattern, kScanExcludeAttributes);
  char path[platform::kMaxPath];
  while (scan.Next(path, nullptr)) LoadExtensionModule(path, kind);
  scan.Close();
}

int32_t ExtensionRegistry::LoadExtensionModule(const char* path, int32_t kind, LoadOutcome* outcome) {
  LoadOutcome unused;
  LoadOutcome& result = outcome ? *outcome : unused;

  platform::ModuleHandle module = platform::LoadModule(path);
  if (!module) {
    result = LoadOutcome::kNotLoadable;
    return 0;
  }
  auto info = reinterpret_cast<GetZantrixExtDllInfoFn>(
      platform::FindExport(module, zx::kGetZantrixExtDllInfoName));
  if (!info) {
    platform::UnloadModule(module);
    result = LoadOutcome::kNoInfoExport;
    return 0;
  }

  // A cleared record: bytes the module leaves alone read as zero, not as stack garbage.
  zx::ExtensionModule record;
  std::memset(&record, 0, sizeof record);
  util::CopyText(record.path, sizeof record.path, path);
  int32_t accepted = CallInfoExport(info, &record);
  if (accepted == 0) {
    platform::UnloadModule(module);
    result = LoadOutcome::kRefused;
    return accepted;
  }
  if (record.kind != kind) {
    platform::UnloadModule(module);
    result = LoadOutcome::kWrongKind;
    return accepted;
  }
  ExtensionTable table = Table(kind);
  if (table.count >= table.capacity) {
    platform::UnloadModule(module);
    result = LoadOutcome::kTableFull;
    return 0;
  }
  // A module may write its texts without a terminating zero; every reader relies on one.
  record.name[sizeof record.name - 1] = '\0';
  record.description[sizeof record.description - 1] = '\0';
  record.path[sizeof record.path - 1] = '\0';
  record.module = module;
  MutableRecords(kind)[table.count] = record;
  ++counts_[kind - 1];
  result = LoadOutcome::kAccepted;
  return accepted;
}

ExtensionTable ExtensionRegistry::Table(int32_t kind) const {
  switch (kind) {
    case zx::kCardManager: return {cardManagers_, counts_[0], kCardManagerCapacity};
    case zx::kFilter: return {filters_, counts_[1], kFilterCapacity};
    case zx::kPlugIn: return {plugIns_, counts_[2], kPlugInCapacity};
    case zx::kEventManager: return {eventManagers_, counts_[3], kEventManagerCapacity};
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
