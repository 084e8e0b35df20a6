// Cutting file names and paths held in fixed character buffers. The separator is '/'.
#pragma once

namespace zantrix::util {

inline constexpr char kPathSeparator = '/';

// Cuts text right after its last separator (which stays); text without one is left alone.
void CutAfterLastBackslash(char* text);
// Cuts text right after its last '.' (which stays); text without one is left alone.
void CutAfterLastDot(char* text);
// The part after the last separator, or the whole path when there is none.
const char* FileNamePart(const char* path);
char* FileNamePart(char* path);

// Copies source into a buffer of size bytes: at most size - 1 characters, always terminated.
// Returns the number of characters copied.
unsigned long CopyText(char* dest, unsigned long size, const char* source);
// Appends source to the zero-terminated text in a buffer of size bytes, as far as it fits.
void AppendText(char* dest, unsigned long size, const char* source);

}  // namespace zantrix::util
