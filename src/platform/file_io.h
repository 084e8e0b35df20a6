// Small file-descriptor helpers.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cstddef>

namespace zantrix::platform {

// Writes all of data, resuming after interruptions and short writes. false on an error,
// with errno telling which.
bool WriteAll(int fd, const void* data, size_t size);

enum class ReadFileStatus {
  kRead,        // the buffer holds the file
  kMissing,     // no such file (or a part of the path is no folder)
  kNotRegular,  // a folder, device, pipe or socket: opened without waiting, never read
  kFailed,      // it is there but could not be read
};
struct ReadFileResult {
  ReadFileStatus status = ReadFileStatus::kMissing;
  int error = 0;  // errno of the failed step; EISDIR or EINVAL for kNotRegular
};

// A file opened for reading, or why it was not.
struct OpenedFile {
  ReadFileStatus status = ReadFileStatus::kMissing;  // kRead: fd is open
  int fd = -1;                                       // the caller closes it
  int error = 0;                                     // errno of the failed step; EISDIR or EINVAL for kNotRegular
  bool opened = false;                               // the open itself succeeded: what failed came after it
  struct stat info {};                               // the file's status, when it was opened
};

// Opens path (below folder when it is relative) for reading and takes nothing but a regular
// file: a folder, device, pipe or socket under the name is closed again and reported as
// kNotRegular. Always O_NONBLOCK, so that opening a FIFO returns at once instead of waiting
// for a writer, and O_NOCTTY and O_CLOEXEC; extraFlags adds to them (O_NOFOLLOW). An
// interrupted open is resumed. kMissing is "no such file" (ENOENT, or ENOTDIR for a part of
// the path that is no folder); every other failure is kFailed.
OpenedFile OpenRegularFile(const char* path, int extraFlags = 0, int folder = AT_FDCWD);

// Where the bytes go: pugixml's allocator, so that a document can take the buffer over.
using Allocate = void* (*)(size_t size);
using Deallocate = void (*)(void* data);

// Reads the regular file at path whole. Opened with O_NONBLOCK and then looked at, so that a
// FIFO or a device under the name cannot stall the call; interrupted calls are resumed, and
// a file that grows or shrinks while it is read is read to its end as it then is. On kRead
// *data (from allocate, owned by the caller) and *size are set, and the buffer holds one
// byte more, a zero after the data; an empty file gives null and 0. Otherwise *data is null
// and nothing is left allocated.
ReadFileResult ReadRegularFile(const char* path, Allocate allocate, Deallocate deallocate, void** data, size_t* size);

}  // namespace zantrix::platform
