#include "util/text_position.h"

namespace zantrix::util {

TextPosition PositionAt(const char* text, size_t size, size_t offset) {
  TextPosition at{1, 1};
  if (!text) return at;
  if (offset > size) offset = size;
  for (size_t i = 0; i < offset; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      ++at.line;
      at.column = 1;
    } else if ((c & 0xC0) != 0x80) {  // continuation bytes belong to the character before
      ++at.column;
    }
  }
  return at;
}

}  // namespace zantrix::util
