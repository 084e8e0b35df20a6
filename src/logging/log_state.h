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

// The log lock: a mutex that a writer finding it taken tries again for a moment before it
// sleeps. A line holds it for one open, write and close; when a holder leaves, a writer
// that is still trying takes it at once, where a sleeping one would leave it idle until
// the kernel had woken it. Longer spinning only burns the processors the holder needs.
class LogLock {
 public:
  void lock() {
    for (int i = 0; i < kTries; ++i) {
      if (mutex_.try_lock()) return;
      for (int k = 0; k < 8; ++k) Pause();
    }
    mutex_.lock();
  }
  bool try_lock() { return mutex_.try_lock(); }
  void unlock() { mutex_.unlock(); }

 private:
  static constexpr int kTries = 16;
  static void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
  }
  std::mutex mutex_;
};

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

  // Serialises path building, opening, time stamp, writing and closing of one file line.
  LogLock& lock() const { return lock_; }
  // Holders of lock() read the folder directly, without taking the lock again.
  const char* FolderLocked() const { return folder_; }

 private:
  mutable LogLock lock_;
  char folder_[kLogPathSize] = {};
  char fileName_[kLogPathSize] = {};
};

// The one instance of the process.
LogState& TheLogState();

}  // namespace zantrix::logging
