// Sets an inode flag (chattr +c, +i, ...) on a file for as long as it lives, so that a test
// that fails or throws half-way never leaves the flag behind (an immutable file could not
// even be removed with its folder).
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

namespace zantrix::test {

class ScopedInodeFlag {
 public:
  ScopedInodeFlag(std::string path, int flag) : path_(std::move(path)), flag_(flag) { set_ = Change(true); }
  ~ScopedInodeFlag() {
    if (set_) Change(false);
  }
  ScopedInodeFlag(const ScopedInodeFlag&) = delete;
  ScopedInodeFlag& operator=(const ScopedInodeFlag&) = delete;

  // False when the file system keeps no such flag (or may not change it).
  bool set() const { return set_; }

 private:
  bool Change(bool on) const {
    int fd = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
      flags = on ? (flags | flag_) : (flags & ~flag_);
      ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
      // Some file systems take the request and keep nothing: read it back.
      ok = ok && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && ((flags & flag_) != 0) == on;
    }
    close(fd);
    return ok;
  }

  std::string path_;
  int flag_;
  bool set_ = false;
};

}  // namespace zantrix::test
