// The process-wide log state every logger reads on each file line: folder, file name of
// this run, the lock that serialises file writes, the enable switch and the level mask.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/clock.h"

namespace zantrix::logging {

inline constexpr size_t kLogPathSize = 260;

class LogState {
 public:
  // "Zantrix log [YYYY-MM-DD hh_mm_ss].txt" from the given moment; built once per run.
  void BuildFileName(const platform::LocalTime& now);
  const char* fileName() const { return fileName_; }

  // The folder is replaced under the log lock, so a writer never reads it half-written.
  // A folder of 260 characters or more is refused (false) and the old one stays: a cut
  // folder would name another place.
  bool SetFolder(const char* folder);
  std::string Folder() const;

  std::atomic<int32_t> enable{0};  // LogEnable: nonzero writes file lines
  std::atomic<int32_t> level{0};   // LogLevel: bit n lets level n through

  // Serialises path building, opening, writing and closing of one file line.
  std::mutex& lock() const { return lock_; }
  // Holders of lock() read the folder directly, without taking the lock again.
  const char* FolderLocked() const { return folder_; }
  // Holders of lock(): the path of the last line that went into a regular file, so that
  // the next line to it need not look at the file's type again; empty when none did.
  char* checkedPathLocked() { return checkedPath_; }

 private:
  mutable std::mutex lock_;
  char folder_[kLogPathSize] = {};
  char fileName_[kLogPathSize] = {};
  char checkedPath_[kLogPathSize] = {};
};

// The one instance of the process.
LogState& TheLogState();

}  // namespace zantrix::logging
