// Small file-descriptor helpers.
#pragma once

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

// Where the bytes go: pugixml's allocator, so that a document can take the buffer over.
using Allocate = void* (*)(size_t size);
using Deallocate = void (*)(void* data);

// Reads the regular file at path whole. Opened with O_NONBLOCK and then looked at, so that a
// FIFO or a device under the name cannot stall the call; interrupted calls are resumed, and
// a file that grows or shrinks while it is read is read to its end as it then is. On kRead
// *data (from allocate, owned by the caller) and *size are set, and the buffer holds one
// byte more, a zero after the data; an empty file gives null and 0. Otherwise *data is null
// and nothing is left allocated.
ReadFileResult ReadRegularFile(const char* path, Allocate allocate, Deallocate deallocate, void** data,
                               size_t* size);

}  // namespace zantrix::platform
