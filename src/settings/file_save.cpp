#include "settings/file_save.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/file_io.h"
#include "util/path_text.h"

namespace zantrix::settings {

namespace {

constexpr size_t kWriteChunk = 256 * 1024;

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Named temporary files are ".<name>.tmp-<pid>-<n>" beside the file they stand in for, so
// that a later save can tell whose they were.
std::string TemporaryPrefix(const std::string& target) {
  return "." + std::string(util::FileNamePart(target.c_str())) + ".tmp-";
}

std::string NextTemporaryName(const std::string& target) {
  static std::atomic<unsigned> counter{0};
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, "%ld-%u", static_cast<long>(::getpid()), counter++);
  return FolderOf(target) + "/" + TemporaryPrefix(target) + suffix;
}

// A fresh named temporary file beside target, created with O_EXCL so that two savers never
// share one; the umask applies to its mode as to any new file.
int CreateNamedTemporary(const std::string& target, std::string* name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    *name = NextTemporaryName(target);
    int fd = ::open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Gives an unnamed file (O_TMPFILE) the name name; fails with EEXIST when it is taken.
bool LinkUnnamed(int fd, const std::string& name) {
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  if (::linkat(AT_FDCWD, self, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  int error = errno;
  // Without /proc a process with the right to it can name the descriptor itself.
  if (error != EEXIST && ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return true;
  errno = error;
  return false;
}

void SyncFolder(const std::string& folder) {
  // Makes the rename itself durable; a folder that cannot be opened for it costs only that.
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Writes the content to fd in large pieces, then gives it the old file's mode and owner
// (old null: a new file) and flushes it to the disk. errno of the failed step, or 0.
int FillAndSync(int fd, const ContentWriter& content, const struct stat* old) {
  // The XML writer hands over small pieces; one system call per piece would cost more
  // than producing the text.
  int error = 0;
  std::string pending;
  pending.reserve(kWriteChunk);
  auto flush = [&] {
    if (!error && !pending.empty() && !platform::WriteAll(fd, pending.data(), pending.size()))
      error = errno ? errno : EIO;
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
  if (!error && old) {
    if (::fchmod(fd, old->st_mode & 07777) != 0) error = errno;
    // Another owner is kept where we may; where we may not, the file becomes ours.
    if (!error && (old->st_uid != ::geteuid() || old->st_gid != ::getegid()))
      (void)::fchown(fd, old->st_uid, old->st_gid);
  }
  if (!error && ::fsync(fd) != 0) error = errno;
  return error;
}

enum class Publish {
  kReplace,    // the name is replaced in one step, whatever it held
  kNoReplace,  // EEXIST when the name is taken
};

// The outcome of writing one new file under a name.
struct Outcome {
  int error = 0;
  bool retryNamed = false;  // the unnamed file could not be linked: try a named one
};

// The unnamed way: the content lives in a file without a name until it is complete, so a
// kill before that leaves nothing behind. Only the last two steps (link, rename) use a name.
Outcome ReplaceThroughUnnamed(int fd, const std::string& target, const ContentWriter& content, const struct stat* old) {
  int error = FillAndSync(fd, content, old);
  if (error) {
    ::close(fd);
    return {error};
  }
  std::string linked;
  bool done = false;
  for (int attempt = 0; attempt < 100 && !done; ++attempt) {
    linked = NextTemporaryName(target);
    done = LinkUnnamed(fd, linked);
    if (!done && errno != EEXIST) break;
  }
  if (!done) {
    error = errno;
    ::close(fd);
    return {error, true};
  }
  if (::close(fd) != 0) error = errno;
  if (!error && ::rename(linked.c_str(), target.c_str()) != 0) error = errno;
  if (error) ::unlink(linked.c_str());
  return {error};
}

Outcome WriteNamed(const std::string& target, const ContentWriter& content, const struct stat* old, Publish publish) {
  std::string temporary;
  int fd = CreateNamedTemporary(target, &temporary);
  if (fd < 0) return {errno};
  int error = FillAndSync(fd, content, old);
  if (::close(fd) != 0 && !error) error = errno;
  if (!error) {
    if (publish == Publish::kReplace) {
      if (::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
    } else if (::link(temporary.c_str(), target.c_str()) != 0) {
      error = errno;
      // A file system without hard links: the name was free a moment ago.
      if (error != EEXIST && ::access(target.c_str(), F_OK) != 0 && ::rename(temporary.c_str(), target.c_str()) == 0)
        return {};
    }
  }
  ::unlink(temporary.c_str());  // after a rename it is gone already
  return {error};
}

// Replaces target (already resolved) with a new file: unnamed until it is complete where
// the system offers that, else through a named temporary file.
int ReplaceWithNewFile(const std::string& target, const ContentWriter& content, const struct stat* old) {
  int fd = ::open(FolderOf(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd >= 0) {
    Outcome unnamed = ReplaceThroughUnnamed(fd, target, content, old);
    if (!unnamed.retryNamed) return unnamed.error;
  }
  // No O_TMPFILE here (an old kernel, a file system without it) or no way to link it.
  return WriteNamed(target, content, old, Publish::kReplace).error;
}

bool IsAlive(long pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH; }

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
    if ((old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return {EACCES};
    // The real reason: a read-only mount is no permission problem.
    if (::access(target.c_str(), W_OK) != 0) return {errno ? errno : EACCES};
  }

  int error = ReplaceWithNewFile(target, content, exists ? &old : nullptr);
  if (error) return {error};
  SyncFolder(FolderOf(target));
  return {};
}

SaveResult ReplaceFile(const std::string& path, std::string_view bytes) {
  return ReplaceFile(
      path, [bytes](const std::function<bool(const char*, size_t)>& write) { write(bytes.data(), bytes.size()); });
}

FileStamp StampOf(const std::string& path) {
  FileStamp stamp;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return stamp;
  stamp.valid = true;
  stamp.device = st.st_dev;
  stamp.inode = st.st_ino;
  stamp.size = st.st_size;
  stamp.mode = st.st_mode;
  stamp.owner = st.st_uid;
  stamp.group = st.st_gid;
  stamp.modified = st.st_mtim;
  stamp.changed = st.st_ctim;
  return stamp;
}

bool UnchangedAndWritable(const std::string& path, const FileStamp& stamp) {
  if (!stamp.valid) return false;
  FileStamp now = StampOf(path);
  auto same = [](const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; };
  if (!now.valid || now.device != stamp.device || now.inode != stamp.inode || now.size != stamp.size ||
      now.mode != stamp.mode || now.owner != stamp.owner || now.group != stamp.group ||
      !same(now.modified, stamp.modified) || !same(now.changed, stamp.changed))
    return false;
  // The same checks ReplaceFile makes before it writes, and the folder it would write in.
  std::string target = ResolveLinks(path);
  if ((now.mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
  return ::access(target.c_str(), W_OK) == 0 && ::access(FolderOf(target).c_str(), W_OK | X_OK) == 0;
}

std::string BrokenCopyName(const std::string& path, int age) {
  return age == 0 ? path + ".broken" : path + ".broken." + std::to_string(age);
}

std::string KeepBrokenCopy(const std::string& path, std::string_view bytes) {
  // Written in full before any older copy moves, so a full disk loses none of them.
  int fd = ::open(FolderOf(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  std::string temporary;
  if (fd < 0) fd = CreateNamedTemporary(path, &temporary);
  if (fd < 0) return {};
  ContentWriter content = [bytes](const std::function<bool(const char*, size_t)>& write) {
    write(bytes.data(), bytes.size());
  };
  if (int error = FillAndSync(fd, content, nullptr)) {
    ::close(fd);
    if (!temporary.empty()) ::unlink(temporary.c_str());
    errno = error;
    return {};
  }
  // The oldest copy goes, every other one moves one age up; ".broken" is then free.
  for (int age = kBrokenCopies - 2; age >= 0; --age)
    (void)::rename(BrokenCopyName(path, age).c_str(), BrokenCopyName(path, age + 1).c_str());
  std::string name = BrokenCopyName(path, 0);
  int error = 0;
  if (temporary.empty()) {
    if (!LinkUnnamed(fd, name)) error = errno;
    ::close(fd);
    // Linking failed for another reason than a taken name: the named way.
    if (error && error != EEXIST) error = WriteNamed(name, content, nullptr, Publish::kNoReplace).error;
  } else {
    ::close(fd);
    if (::link(temporary.c_str(), name.c_str()) != 0) error = errno;
    if (error && error != EEXIST && ::rename(temporary.c_str(), name.c_str()) == 0) error = 0;
    ::unlink(temporary.c_str());
  }
  if (error) {
    errno = error;
    return {};
  }
  SyncFolder(FolderOf(path));
  return name;
}

void RemoveStaleTemporaries(const std::string& path) {
  std::string target = ResolveLinks(path);
  std::string prefix = TemporaryPrefix(target);
  DIR* folder = ::opendir(FolderOf(target).c_str());
  if (!folder) return;
  int dirFd = ::dirfd(folder);
  while (const dirent* entry = ::readdir(folder)) {
    const char* name = entry->d_name;
    if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0) continue;
    // "<pid>-<n>" and nothing else: any other file of a similar name is not ours.
    const char* rest = name + prefix.size();
    char* end = nullptr;
    errno = 0;
    long pid = std::strtol(rest, &end, 10);
    if (end == rest || *end != '-' || errno || pid <= 0 || !std::isdigit(static_cast<unsigned char>(rest[0]))) continue;
    const char* counter = end + 1;
    std::strtoul(counter, &end, 10);
    if (end == counter || *end != '\0' || !std::isdigit(static_cast<unsigned char>(counter[0]))) continue;
    if (pid == ::getpid() || IsAlive(pid)) continue;
    struct stat st;
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    (void)::unlinkat(dirFd, name, 0);
  }
  ::closedir(folder);
}

}  // namespace zantrix::settings
