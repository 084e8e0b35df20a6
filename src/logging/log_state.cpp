/*
 * Keeps the log folder and file name in fixed buffers of one shared object; only the folder is
 * guarded by the mutex here.
 */
#include "logging/log_state.h"

#include <cstdio>
#include <cstring>

namespace zantrix::logging {

void LogState::BuildFileName(const platform::LocalTime& t) {
  std::snprintf(fileName_, sizeof fileName_, "Zantrix log [%4d-%02d-%02d %02d_%02d_%02d].txt", t.year, t.month, t.day,
                t.hour, t.minute, t.second);
}

bool LogState::SetFolder(const char* folder) {
  if (!folder) folder = "";
  // The scan stops at 260, so 259 characters plus terminator just fit.
  size_t length = strnlen(folder, sizeof folder_);
  if (length >= sizeof folder_) return false;
  std::lock_guard<std::mutex> hold(lock_);
  std::memcpy(folder_, folder, length + 1);
  return true;
}

std::string LogState::Folder() const {
  std::lock_guard<std::mutex> hold(lock_);
  // The string is copied before the lock is released.
  return folder_;
}

LogState& TheLogState() {
  static LogState state;
  return state;
}

}  // namespace zantrix::logging
