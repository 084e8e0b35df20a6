/*
 * Wraps the POSIX open, read and write calls so that callers get whole transfers and a sorted
 * status instead of interruptions and partial counts. ReadRegularFile opens through
 * OpenRegularFile, whose fstat size is ReadToEnd's first guess for the buffer, and closes the
 * descriptor whether or not the read worked.
 */
#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace zantrix::platform {

bool WriteAll(int fd, const void* data, size_t size) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, at, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A short write moves on by what was taken: 3 of 10 bytes leaves 7 for the next round.
    at += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

namespace {

// Reads fd to its end into a buffer from allocate; the error number, 0 on success.
int ReadToEnd(int fd, size_t expected, Allocate allocate, Deallocate deallocate, char** data, size_t* size) {
  // One byte more than the size, so that the usual read sees the end without growing.
  size_t capacity = expected + 1;
  size_t used = 0;
  // capacity is 0 only when expected + 1 wrapped around, which is reported as out of memory.
  char* buffer = capacity ? static_cast<char*>(allocate(capacity)) : nullptr;
  if (!buffer) return ENOMEM;
  for (;;) {
    if (used == capacity) {
      // The file grew while it was read.
      size_t bigger = capacity <= SIZE_MAX / 2 ? capacity * 2 : 0;
      char* grown = bigger ? static_cast<char*>(allocate(bigger)) : nullptr;
      if (!grown) {
        deallocate(buffer);
        return ENOMEM;
      }
      std::memcpy(grown, buffer, used);
      deallocate(buffer);
      buffer = grown;
      capacity = bigger;
    }
    ssize_t n = ::read(fd, buffer + used, capacity - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, since deallocate may change errno.
      int error = errno;
      deallocate(buffer);
      return error;
    }
    // The growth step keeps the request above 0 bytes, so 0 means end of file. A 10-byte file has
    // capacity 11: one read gives 10, the next 0, and buffer[10] stays free.
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  if (used == 0) {
    deallocate(buffer);
    buffer = nullptr;
  } else {
    // The last read found room left, so a byte follows the data: a parser's terminator.
    buffer[used] = '\0';
  }
  *data = buffer;
  *size = used;
  return 0;
}

}  // namespace

OpenedFile OpenRegularFile(const char* path, int extraFlags, int folder) {
  OpenedFile file;
  int fd;
  do {
    fd = ::openat(folder, path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | extraFlags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    file.error = errno;
    file.status = file.error == ENOENT || file.error == ENOTDIR ? ReadFileStatus::kMissing : ReadFileStatus::kFailed;
    return file;
  }
  file.opened = true;
  // Asks the descriptor, not the path, so the answer is about the file opened even if the name now
  // leads elsewhere.
  if (::fstat(fd, &file.info) != 0) {
    file.status = ReadFileStatus::kFailed;
    file.error = errno;
  } else if (!S_ISREG(file.info.st_mode)) {
    file.status = ReadFileStatus::kNotRegular;
    file.error = S_ISDIR(file.info.st_mode) ? EISDIR : EINVAL;
  } else {
    file.status = ReadFileStatus::kRead;
    // Only this branch hands the descriptor out; the others reach the close below and leave
    // file.fd at -1.
    file.fd = fd;
    return file;
  }
  ::close(fd);
  return file;
}

ReadFileResult ReadRegularFile(const char* path, Allocate allocate, Deallocate deallocate, void** data, size_t* size) {
  *data = nullptr;
  *size = 0;
  OpenedFile file = OpenRegularFile(path);
  if (file.status != ReadFileStatus::kRead) return {file.status, file.error};
  ReadFileResult result{ReadFileStatus::kRead, 0};
  char* bytes = nullptr;
  int error = ReadToEnd(file.fd, static_cast<size_t>(file.info.st_size), allocate, deallocate, &bytes, size);
  // ReadToEnd sets its outputs only on success, so after an error *size is still 0.
  if (error)
    result = {ReadFileStatus::kFailed, error};
  else
    *data = bytes;
  ::close(file.fd);
  return result;
}

}  // namespace zantrix::platform
