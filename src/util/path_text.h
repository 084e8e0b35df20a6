// Cutting file names and paths held in fixed character buffers. The separator is '/'.
#pragma once

namespace zantrix::util {

inline constexpr char kPathSeparator = '/';

// Cuts text right after its last separator (which stays); text without one is left alone.
void CutAfterLastSeparator(char* text);
// Cuts text right after its last '.' (which stays); text without one is left alone.
void CutAfterLastDot(char* text);
// The part after the last separator, or the whole path when there is none.
const char* FileNamePart(const char* path);
char* FileNamePart(char* path);

}  // namespace zantrix::util
