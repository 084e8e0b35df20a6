#include "settings/file_save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <pugixml.hpp>

#include "platform/file_io.h"

namespace zantrix::settings {

namespace {

constexpr size_t kWriteChunk = 256 * 1024;

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}


// A fresh temporary file beside target, created with O_EXCL so that two savers never
// share one; the umask applies to its mode as to any new file.
int CreateTemporary(const std::string& target, std::string* name) {
  static std::atomic<unsigned> counter{0};
  std::string folder = FolderOf(target);
  std::string base = target.substr(target.rfind('/') == std::string::npos ? 0 : target.rfind('/') + 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".tmp-%ld-%u", static_cast<long>(::getpid()), counter++);
    *name = folder + "/." + base + suffix;
    int fd = ::open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

void SyncFolder(const std::string& folder) {
  // Makes the rename itself durable; a folder that cannot be opened for it costs only that.
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::string ResolveLinks(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX), '\0');
    ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
    if (n < 0) return current;
    target.resize(static_cast<size_t>(n));
    if (!target.empty() && target[0] != '/') target = FolderOf(current) + "/" + target;
    current = target;
  }
  return current;  // a loop of links: the save fails on it with ELOOP
}

SaveResult ReplaceFile(const std::string& path, const ContentWriter& content) {
  std::string target = ResolveLinks(path);

  struct stat old;
  bool exists = ::stat(target.c_str(), &old) == 0;
  // A link that leads nowhere we can follow (a loop) must not be replaced by a file.
  if (!exists && ::lstat(target.c_str(), &old) == 0 && S_ISLNK(old.st_mode)) return {ELOOP};
  if (exists) {
    if (S_ISDIR(old.st_mode)) return {EISDIR};
    if (!S_ISREG(old.st_mode)) return {EINVAL};
    // Renaming needs only the folder's permission; the file's own read-only mark must
    // still hold, also for a process whose rights would let it write anyway.
    if ((old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(target.c_str(), W_OK) != 0)
      return {EACCES};
  }

  std::string temporary;
  int fd = CreateTemporary(target, &temporary);
  if (fd < 0) return {errno};

  // The XML writer hands over small pieces; one system call per piece would cost more
  // than producing the text.
  int error = 0;
  std::string pending;
  pending.reserve(kWriteChunk);
  auto flush = [&] {
    if (!error && !pending.empty() && !platform::WriteAll(fd, pending.data(), pending.size())) error = errno ? errno : EIO;
    pending.clear();
  };
  content([&](const char* data, size_t size) {
    if (error) return false;
    if (pending.size() + size > kWriteChunk) flush();
    if (size >= kWriteChunk) {
      if (!error && !platform::WriteAll(fd, data, size)) error = errno ? errno : EIO;
    } else {
      pending.append(data, size);
    }
    return error == 0;
  });
  flush();
  if (!error && exists) {
    if (::fchmod(fd, old.st_mode & 07777) != 0) error = errno;
    // Another owner is kept where we may; where we may not, the file becomes ours.
    if (!error && (old.st_uid != ::geteuid() || old.st_gid != ::getegid()))
      (void)::fchown(fd, old.st_uid, old.st_gid);
  }
  if (!error && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && !error) error = errno;
  if (!error && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  if (error) {
    ::unlink(temporary.c_str());
    return {error};
  }
  SyncFolder(FolderOf(target));
  return {};
}

SaveResult ReplaceFile(const std::string& path, std::string_view bytes) {
  return ReplaceFile(path, [bytes](const std::function<bool(const char*, size_t)>& write) {
    write(bytes.data(), bytes.size());
  });
}

ReadResult ReadWholeFile(const std::string& path, void** buffer, size_t* size) {
  *buffer = nullptr;
  *size = 0;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return {ReadStatus::kMissing, errno};
  // A pipe or a device would block or never end; a folder is no file.
  if (!S_ISREG(st.st_mode)) return {ReadStatus::kNotAFile, S_ISDIR(st.st_mode) ? EISDIR : EINVAL};

  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {ReadStatus::kFailed, errno};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int error = errno ? errno : EINVAL;
    ::close(fd);
    return {ReadStatus::kFailed, error};
  }
  auto allocate = pugi::get_memory_allocation_function();
  auto deallocate = pugi::get_memory_deallocation_function();
  // One byte more than the size, so the usual read ends without growing; a file that grows
  // while we read is read to its end all the same.
  size_t capacity = static_cast<size_t>(st.st_size) + 1;
  size_t used = 0;
  char* data = static_cast<char*>(allocate(capacity));
  int error = data ? 0 : ENOMEM;
  while (!error) {
    if (used == capacity) {
      char* bigger = static_cast<char*>(allocate(capacity * 2));
      if (!bigger) {
        error = ENOMEM;
        break;
      }
      std::memcpy(bigger, data, used);
      deallocate(data);
      data = bigger;
      capacity *= 2;
    }
    ssize_t n = ::read(fd, data + used, capacity - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    used += static_cast<size_t>(n);
  }
  if (error) {
    if (data) deallocate(data);
    ::close(fd);
    return {ReadStatus::kFailed, error};
  }
  ::close(fd);
  if (used == 0) {
    deallocate(data);
    data = nullptr;
  }
  *buffer = data;
  *size = used;
  return {ReadStatus::kRead, 0};
}

std::string KeepBrokenCopy(const std::string& path, std::string_view bytes) {
  for (int i = 0; i < 1000; ++i) {
    std::string name = path + ".broken";
    if (i > 0) name += "." + std::to_string(i);
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return {};
    }
    bool ok = platform::WriteAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok) return name;
    ::unlink(name.c_str());
    return {};
  }
  return {};
}

}  // namespace zantrix::settings
