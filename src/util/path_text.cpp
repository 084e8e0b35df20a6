/*
 * Finds the last separator or dot and either ends the text in place behind it or points past it.
 */
#include "util/path_text.h"

#include <cstring>

namespace zantrix::util {

void CutAfterLastSeparator(char* text) {
  if (char* last = std::strrchr(text, kPathSeparator)) last[1] = '\0';
}

// Dots in folder names count too: "/a.b/c" becomes "/a.".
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

}  // namespace zantrix::util
