// Cutting file names and paths held in fixed character buffers. The separator is '/'.
#pragma once

#include "util/text_cut.h"

namespace zantrix::util {

inline constexpr char kPathSeparator = '/';

// Cuts text right after its last separator (which stays); text without one is left alone.
void CutAfterLastSeparator(char* text);
// Cuts text right after its last '.' (which stays); text without one is left alone.
void CutAfterLastDot(char* text);
// The part after the last separator, or the whole path when there is none.
const char* FileNamePart(const char* path);
char* FileNamePart(char* path);

// Old names, kept only until the last callers have moved to the ones above and to
// text_cut.h; new code uses those.
inline void CutAfterLastBackslash(char* text) { CutAfterLastSeparator(text); }  // alias
inline unsigned long CopyText(char* dest, unsigned long size, const char* source) {  // alias
  return CopyCut(dest, size, source);
}
inline void AppendText(char* dest, unsigned long size, const char* source) {  // alias
  AppendCut(dest, size, source);
}

}  // namespace zantrix::util
