// Copying text into fixed buffers. Text is UTF-8 as far as it is: a cut backs off to the
// start of the character it would split, and bytes that are no UTF-8 pass as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace zantrix::util {

// How many of the first limit bytes of text to keep when the text goes on past them, so
// that the kept part does not end in part of a character: limit, or up to three less. Only
// those limit bytes are read, so a buffer that vsnprintf has already cut can be judged too.
// Continuation bytes without their lead byte are no character and stay.
size_t CharacterBoundary(const char* text, size_t limit);

// How many bytes of source a buffer of size bytes takes: all of it when it fits in
// size - 1, else as many as fit up to a character boundary; 0 when size is 0. Reads at most
// sourceSize bytes of source (fewer when a zero comes first), never beyond them, so source
// need not be terminated within sourceSize. A null source counts as empty text.
size_t CutLength(const char* source, size_t size, size_t sourceSize = SIZE_MAX);

// Copies source into dest, a buffer of size bytes: CutLength bytes and a terminating zero
// (size 0 writes nothing). Returns the bytes copied, without the zero.
size_t CopyCut(char* dest, size_t size, const char* source);

// The same for a source that need not be terminated, such as a fixed field another module
// may fill to its last byte: reads at most sourceSize bytes of it. dest may be source.
size_t CopyCutWithin(char* dest, size_t size, const char* source, size_t sourceSize);

// Appends source to the text in dest, a buffer of size bytes, as far as it fits, cut as
// CopyCut cuts. dest not terminated within size is left alone. Returns the bytes appended.
size_t AppendCut(char* dest, size_t size, const char* source);

// A fixed text field of a record, read within its size whether or not its writer
// terminated it.
template <size_t N>
std::string FieldText(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

}  // namespace zantrix::util
