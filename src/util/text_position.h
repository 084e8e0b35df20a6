// Where a byte offset of a file lies as an editor shows it: line and column, both from 1.
#pragma once

#include <cstddef>

namespace zantrix::util {

struct TextPosition {
  int line = 0;    // 0: unknown
  int column = 0;  // in characters: a UTF-8 sequence counts once
};

// The position of offset in text (size bytes). An offset past the end gives the end.
TextPosition PositionAt(const char* text, size_t size, size_t offset);

}  // namespace zantrix::util
