#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/file_io.h"

namespace zantrix::platform {
namespace {

// A folder that others may write to (/tmp): any user may have made any name there.
bool IsSharedFolder(const std::string& folder) {
  struct stat st;
  return stat(folder.c_str(), &st) == 0 && (st.st_mode & S_IWOTH) != 0;
}

// Opens the lock file read-only (enough for flock, and it lets other users of the folder see
// the lock), creating it if it is not there. Never follows a link, never waits on a pipe,
// takes nothing but a regular file, and in a shared folder only one of this user's own.
int OpenLockFile(const std::string& path, bool shared) {
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0644);
    if (fd >= 0) {
      fchmod(fd, 0644);  // whatever the umask: other users of the folder must see the lock
      return fd;
    }
    if (errno != EEXIST) return -1;
    // Without O_CREAT: fs.protected_regular refuses O_CREAT on another user's file in a
    // sticky folder even when it exists and may be read.
    OpenedFile file = OpenRegularFile(path.c_str(), O_NOFOLLOW);
    if (!file.opened && file.error == ENOENT) continue;  // removed in between: make it again
    if (file.status != ReadFileStatus::kRead) return -1;
    if (!shared || file.info.st_uid == geteuid()) return file.fd;
    close(file.fd);
    return -1;
  }
  return -1;
}

// In a shared folder each user has a lock of their own: another user's file of that name
// could neither block nor fool this one.
std::string LockPath(const std::string& folder, const std::string& name, bool shared) {
  if (shared) return folder + "/" + name + ".uid" + std::to_string(geteuid()) + ".lock";
  return folder + "/" + name + ".lock";
}

}  // namespace

InstanceLock::InstanceLock(std::string folder) : folder_(std::move(folder)) {}

InstanceLock::~InstanceLock() { Close(); }

std::string InstanceLock::DefaultFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) return runtime;
  return "/tmp";
}

std::string InstanceLock::PathFor(const std::string& folder, const std::string& name) {
  return LockPath(folder, name, IsSharedFolder(folder));
}

LockState InstanceLock::Create(const std::string& name) {
  Close();
  std::string folder = folder_.empty() ? DefaultFolder() : folder_;
  bool shared = IsSharedFolder(folder);
  path_ = LockPath(folder, name, shared);
  // Only a lock another copy holds counts as running. A lock that cannot be made (a folder
  // that may not be written, a planted link, pipe or foreign file) says nothing about other
  // copies: the start goes on as the first.
  fd_ = OpenLockFile(path_, shared);
  if (fd_ < 0) return LockState::kFailed;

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
