// Small file-descriptor helpers.
#pragma once

#include <cstddef>

namespace zantrix::platform {

// Writes all of data, resuming after interruptions and short writes. false on an error,
// with errno telling which.
bool WriteAll(int fd, const void* data, size_t size);

}  // namespace zantrix::platform
