#include "util/path_text.h"

#include <cstring>

namespace zantrix::util {

void CutAfterLastBackslash(char* text) {
  if (char* last = std::strrchr(text, kPathSeparator)) last[1] = '\0';
}

void CutAfterLastDot(char* text) {
  if (char* last = std::strrchr(text, '.')) last[1] = '\0';
}

const char* FileNamePart(const char* path) {
  const char* last = std::strrchr(path, kPathSeparator);
  return last ? last + 1 : path;
}

char* FileNamePart(char* path) {
  char* last = std::strrchr(path, kPathSeparator);
  return last ? last + 1 : path;
}

unsigned long CopyText(char* dest, unsigned long size, const char* source) {
  if (size == 0) return 0;
  unsigned long n = source ? static_cast<unsigned long>(strnlen(source, size - 1)) : 0;
  std::memcpy(dest, source ? source : "", n);
  dest[n] = '\0';
  return n;
}

void AppendText(char* dest, unsigned long size, const char* source) {
  unsigned long used = static_cast<unsigned long>(strnlen(dest, size));
  if (used >= size) return;  // not terminated within its buffer: leave it alone
  CopyText(dest + used, size - used, source);
}

}  // namespace zantrix::util
