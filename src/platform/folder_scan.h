// Lists the files of a folder beside the executable that match a pattern, skipping those
// with any of the excluded attributes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zantrix::platform {

// File attributes as the scan reports them.
inline constexpr uint32_t kAttributeReadOnly = 0x1;
inline constexpr uint32_t kAttributeHidden = 0x2;  // name starts with '.'
inline constexpr uint32_t kAttributeDirectory = 0x10;
inline constexpr uint32_t kAttributeNormal = 0x80;
inline constexpr uint32_t kAttributeCompressed = 0x800;  // chattr +c

inline constexpr size_t kMaxPath = 260;

struct FindRecord {
  uint32_t attributes;
  uint64_t size;
  char name[kMaxPath];
};

// Why the scan passed over an entry of the folder.
enum class ScanSkip {
  kNotMatching,  // the name does not match the pattern
  kNameTooLong,  // prefix + name would not fit in kMaxPath
  kNotRegular,   // neither file nor folder: gone, a broken link, a pipe, a device
  kExcluded,     // it has an attribute of the exclude mask (see attributes)
};

struct SkippedEntry {
  std::string path;  // prefix + name, however long
  ScanSkip reason;
  uint32_t attributes;  // for kExcluded: the entry's attributes
};

// True when name matches pattern ('*' and '?' wildcards), ASCII letters compared without
// regard to case, as file names are matched on Windows.
bool MatchesPattern(const char* pattern, const char* name);

class FolderScan {
 public:
  // executableFolder ends in '/': the folder that Open's folder name is relative to.
  explicit FolderScan(std::string executableFolder);
  ~FolderScan();
  FolderScan(const FolderScan&) = delete;
  FolderScan& operator=(const FolderScan&) = delete;

  // folder may be null or empty for the executable's own folder. A folder that is missing
  // or unreadable simply yields nothing.
  void Open(const char* folder, const char* pattern, uint32_t excludeAttributes);
  // 1 with the next entry, 0 when exhausted. path (260 bytes) receives prefix + name;
  // either argument may be null. Entries whose full path would not fit are passed over.
  int Next(char* path, FindRecord* record);
  void Close();

  const std::string& prefix() const { return prefix_; }

  // Entries the scan passes over from the next Open on are appended to sink (not owned);
  // null stops that. "." and ".." are no entries.
  void CollectSkipped(std::vector<SkippedEntry>* sink) { skipped_ = sink; }

 private:
  struct Listed {
    std::string name;
    bool matches;
  };
  bool Advance();
  void Skip(const std::string& name, ScanSkip reason, uint32_t attributes = 0);

  std::string executableFolder_;
  FindRecord current_{};
  bool firstReturned_ = false;
  bool open_ = false;  // the search handle: false when exhausted or never started
  uint32_t excludeAttributes_ = 0;
  std::string prefix_;
  std::vector<Listed> listing_;  // matching names (and, when collecting, the others), in name order
  size_t position_ = 0;
  std::vector<SkippedEntry>* skipped_ = nullptr;  // Not owned.
};

}  // namespace zantrix::platform
