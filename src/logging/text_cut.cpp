#include "logging/text_cut.h"

#include <cstdio>
#include <cstring>

#include "util/text_cut.h"

namespace zantrix::logging {

using util::CharacterBoundary;

size_t FormatCut(char* dest, size_t size, const char* format, va_list args) {
  if (!format) {
    dest[0] = '\0';
    return 0;
  }
  int full = std::vsnprintf(dest, size, format, args);
  if (full < 0) {
    dest[0] = '\0';
    return 0;
  }
  size_t length = static_cast<size_t>(full);
  if (length <= size - 1) return length;
  length = CharacterBoundary(dest, size - 1);
  dest[length] = '\0';
  return length;
}

size_t CopyCutAtMost(char* dest, const char* source, size_t limit) {
  // Never a byte past limit: source may be a field of exactly limit bytes, unterminated.
  // Whether it goes on or ends there, a character split at limit is dropped.
  size_t length = source ? strnlen(source, limit) : 0;
  if (length == limit) length = CharacterBoundary(source, limit);
  std::memcpy(dest, source ? source : "", length);
  dest[length] = '\0';
  return length;
}

}  // namespace zantrix::logging
