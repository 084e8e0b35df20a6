// Cutting text to fixed buffers. Text is UTF-8: a cut backs off to the start of a
// character, so the kept part never ends in half of one.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "util/text_cut.h"

namespace zantrix::logging {

// The logger's two cuts, on the program's one rule for where UTF-8 text may be cut
// (util::CharacterBoundary).
using util::CharacterBoundary;

// Formats into dest (size bytes, at least 1): at most size - 1 characters, cut at a
// character boundary, always terminated. A null format gives empty text. Returns the
// length written.
size_t FormatCut(char* dest, size_t size, const char* format, va_list args);

// Copies at most limit bytes of source into dest, which has room for limit + 1; fewer when
// a character would be split at limit. Reads no byte of source beyond limit, so source may
// be a fixed field without a terminator. Returns the length written.
size_t CopyCutAtMost(char* dest, const char* source, size_t limit);

}  // namespace zantrix::logging
