#include "logging/text_cut.h"

#include <cstdio>
#include <cstring>

namespace zantrix::logging {

size_t CharacterBoundary(const char* text, size_t limit) {
  // Walk back over at most three continuation bytes to the lead byte of the last character.
  size_t i = limit;
  while (i > 0 && limit - i < 4) {
    unsigned char c = static_cast<unsigned char>(text[i - 1]);
    if ((c & 0xC0) != 0x80) {
      size_t need = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
      return limit - (i - 1) >= need ? limit : i - 1;
    }
    --i;
  }
  return limit;  // not UTF-8 at the end: cut where asked
}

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

size_t CopyCut(char* dest, const char* source, size_t limit) {
  // Never a byte past limit: source may be a field of exactly limit bytes, unterminated.
  // Whether it goes on or ends there, a character split at limit is dropped.
  size_t length = source ? strnlen(source, limit) : 0;
  if (length == limit) length = CharacterBoundary(source, limit);
  std::memcpy(dest, source ? source : "", length);
  dest[length] = '\0';
  return length;
}

}  // namespace zantrix::logging
