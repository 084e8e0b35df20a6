#include "platform/folder_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "util/ascii.h"

namespace zantrix::platform {
namespace {

// An NTFS folder lists its names in upper-cased order; keep that order on every machine.
// Names equal but for case keep one order all the same.
bool NameOrder(const std::string& a, const std::string& b) {
  int order = util::AsciiCompareUpper(a, b);
  return order != 0 ? order < 0 : a < b;
}

}  // namespace

bool MatchesPattern(const char* pattern, const char* name) {
  // Iterative wildcard match with one backtrack point: linear in practice, no recursion.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name) {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' || (*pattern && util::AsciiUpper(*pattern) == util::AsciiUpper(*name))) {
      ++pattern;
      ++name;
    } else if (star) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

FolderScan::FolderScan(std::string executableFolder) : executableFolder_(std::move(executableFolder)) {}

FolderScan::~FolderScan() { Close(); }

void FolderScan::Open(const char* folder, const char* pattern, uint32_t excludeAttributes) {
  Close();
  std::memset(&current_, 0, sizeof current_);
  excludeAttributes_ = excludeAttributes;
  firstReturned_ = false;
  prefix_ = executableFolder_;
  if (!prefix_.empty() && prefix_.back() != '/') prefix_ += '/';
  if (folder && *folder) {
    prefix_ += folder;
    prefix_ += '/';
  }
  if (prefix_.size() >= kMaxPath) return;  // no room for a file name: nothing to list

  DIR* dir = opendir(prefix_.c_str());
  if (!dir) return;
  while (dirent* entry = readdir(dir)) {
    bool matches = MatchesPattern(pattern ? pattern : "*", entry->d_name);
    if (matches || skipped_) listing_.push_back({entry->d_name, matches});
  }
  closedir(dir);
  std::sort(listing_.begin(), listing_.end(),
            [](const Listed& a, const Listed& b) { return NameOrder(a.name, b.name); });
  position_ = 0;
  open_ = true;
  if (!Advance()) Close();
}

// Loads the entry at position_ into current_, passing over entries that are no file or
// folder at all (gone, broken links, pipes, devices) and names too long for a path.
bool FolderScan::Advance() {
  while (position_ < listing_.size()) {
    const Listed& entry = listing_[position_++];
    const std::string& name = entry.name;
    if (!entry.matches) {
      Skip(name, ScanSkip::kNotMatching);
      continue;
    }
    std::string full = prefix_ + name;
    if (full.size() >= kMaxPath) {
      Skip(name, ScanSkip::kNameTooLong);
      continue;
    }
    // One statx per entry: type, mode, size and the compression flag together.
    struct statx st;
    if (statx(AT_FDCWD, full.c_str(), 0, STATX_TYPE | STATX_MODE | STATX_SIZE, &st) != 0) {
      Skip(name, ScanSkip::kNotRegular);
      continue;
    }
    uint32_t attributes = 0;
    if (S_ISDIR(st.stx_mode)) {
      attributes |= kAttributeDirectory;
    } else if (S_ISREG(st.stx_mode)) {
      if (st.stx_attributes & st.stx_attributes_mask & STATX_ATTR_COMPRESSED) attributes |= kAttributeCompressed;
      if ((st.stx_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attributes |= kAttributeReadOnly;
    } else {
      Skip(name, ScanSkip::kNotRegular);
      continue;
    }
    if (name[0] == '.') attributes |= kAttributeHidden;
    if (attributes == 0) attributes = kAttributeNormal;
    current_.attributes = attributes;
    current_.size = static_cast<uint64_t>(st.stx_size);
    std::memcpy(current_.name, name.c_str(), name.size() + 1);
    return true;
  }
  return false;
}

int FolderScan::Next(char* path, FindRecord* record) {
  if (!open_) return 0;
  if (firstReturned_ && !Advance()) {
    Close();
    return 0;
  }
  firstReturned_ = true;
  while (current_.attributes & excludeAttributes_) {
    Skip(current_.name, ScanSkip::kExcluded, current_.attributes);
    if (!Advance()) {
      Close();
      return 0;
    }
  }
  if (record) *record = current_;
  if (path) {
    std::string full = prefix_ + current_.name;
    std::memcpy(path, full.c_str(), full.size() + 1);  // fits: checked in Advance
  }
  return 1;
}

void FolderScan::Skip(const std::string& name, ScanSkip reason, uint32_t attributes) {
  if (!skipped_ || name == "." || name == "..") return;
  skipped_->push_back({prefix_ + name, reason, attributes});
}

void FolderScan::Close() {
  open_ = false;
  listing_.clear();
  position_ = 0;
}

}  // namespace zantrix::platform
