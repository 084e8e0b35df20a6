// Cutting text to fixed buffers. Text is UTF-8: a cut backs off to the start of a
// character, so the kept part never ends in half of one.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace zantrix::logging {

// How many of the first limit bytes of text (which goes on beyond them) to keep so that no
// character is split: limit, or up to three less.
size_t CharacterBoundary(const char* text, size_t limit);

// Formats into dest (size bytes, at least 1): at most size - 1 characters, cut at a
// character boundary, always terminated. A null format gives empty text. Returns the
// length written.
size_t FormatCut(char* dest, size_t size, const char* format, va_list args);

// Copies at most limit bytes of source into dest, which has room for limit + 1; fewer when
// a character would be split at limit. Reads no byte of source beyond limit, so source may
// be a fixed field without a terminator. Returns the length written.
size_t CopyCut(char* dest, const char* source, size_t limit);

}  // namespace zantrix::logging
