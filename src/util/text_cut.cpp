#include "util/text_cut.h"

#include <algorithm>
#include <cstring>

namespace zantrix::util {
namespace {

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The bytes a character takes by its lead byte; 1 for a byte that leads nothing.
size_t SequenceLength(unsigned char lead) {
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

}  // namespace

size_t CharacterBoundary(const char* text, size_t limit) {
  // Back over at most three continuation bytes to the lead byte of the last character.
  for (size_t back = 1; back <= 4 && back <= limit; ++back) {
    unsigned char c = static_cast<unsigned char>(text[limit - back]);
    if (IsContinuation(c)) continue;
    return SequenceLength(c) > back ? limit - back : limit;
  }
  return limit;
}

size_t CutLength(const char* source, size_t size, size_t sourceSize) {
  if (size == 0 || !source) return 0;
  // One byte more than fits tells whether the text goes on.
  size_t length = strnlen(source, std::min(sourceSize, size));
  return length < size ? length : CharacterBoundary(source, size - 1);
}

size_t CopyCutWithin(char* dest, size_t size, const char* source, size_t sourceSize) {
  if (size == 0) return 0;
  size_t length = CutLength(source, size, sourceSize);
  if (length) std::memmove(dest, source, length);
  dest[length] = '\0';
  return length;
}

size_t CopyCut(char* dest, size_t size, const char* source) { return CopyCutWithin(dest, size, source, SIZE_MAX); }

size_t AppendCut(char* dest, size_t size, const char* source) {
  size_t used = strnlen(dest, size);
  if (used >= size) return 0;
  return CopyCut(dest + used, size - used, source);
}

}  // namespace zantrix::util
