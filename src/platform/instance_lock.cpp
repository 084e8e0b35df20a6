#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace zantrix::platform {

InstanceLock::InstanceLock(std::string folder) : folder_(std::move(folder)) {}

InstanceLock::~InstanceLock() { Close(); }

std::string InstanceLock::DefaultFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) return runtime;
  return "/tmp";
}

LockState InstanceLock::Create(const std::string& name) {
  Close();
  std::string folder = folder_.empty() ? DefaultFolder() : folder_;
  path_ = folder + "/" + name + ".lock";
  // Read-only is enough for flock and lets other users share one lock file; never follow a
  // link planted in a shared folder.
  fd_ = open(path_.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd_ < 0) return (errno == EACCES || errno == EPERM || errno == ELOOP) ? LockState::kAccessDenied
                                                                 : LockState::kFailed;

  if (flock(fd_, LOCK_EX | LOCK_NB) == 0) {
    // First copy: downgrade to the shared hold every copy keeps.
    flock(fd_, LOCK_SH);
    return LockState::kCreated;
  }
  if (errno != EWOULDBLOCK) return LockState::kFailed;
  // Another copy holds it. Join the holders, so a later start sees this copy as well.
  while (flock(fd_, LOCK_SH) != 0 && errno == EINTR) {
  }
  return LockState::kAlreadyExists;
}

void InstanceLock::Close() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
}

}  // namespace zantrix::platform
