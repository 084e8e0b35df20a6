// The named lock that tells a start whether another copy of the program runs.
//
// A holder keeps a shared flock on a file named after the lock; a start probes with an
// exclusive, non-blocking one. The lock goes with the process, however it ends. In a folder
// others may write to (/tmp) the file name carries the user id, so every user has a lock of
// their own there; elsewhere a readable lock of another user's copy counts as running.
#pragma once

#include <string>

namespace zantrix::platform {

enum class LockState {
  kCreated,        // no other holder: this is the first copy
  kAlreadyExists,  // another process holds it
  kFailed,         // the lock could not be made or taken: the start goes on as a first copy
};

class InstanceLock {
 public:
  // folder: where the lock file lies; empty means $XDG_RUNTIME_DIR, else /tmp.
  explicit InstanceLock(std::string folder = {});
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // Opens (creating if needed) the lock of that name and keeps hold of it whenever it could
  // be opened, also when another copy holds it, as a handle to an existing mutex is kept.
  LockState Create(const std::string& name);
  // Lets go of the lock; safe to call more than once, releases only the first time.
  void Close();

  bool held() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

  static std::string DefaultFolder();
  // The lock file of that name in folder.
  static std::string PathFor(const std::string& folder, const std::string& name);

 private:
  std::string folder_;
  std::string path_;
  int fd_ = -1;
};

}  // namespace zantrix::platform
