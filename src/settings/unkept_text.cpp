#include "settings/unkept_text.h"

#include <bit>
#include <cstdint>

namespace zantrix::settings {
namespace {

bool IsCharacter(uint32_t c) { return c != 0 && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// Character references as pugixml reads them: "&#" and decimal digits or "&#x" (lower-case
// x only) and hex digits, then ';'; at least one digit; the value wraps at 2^32.
class ReferenceScan {
 public:
  // One more character; true when it ends a reference to something that is no character.
  bool Feed(uint32_t c) {
    switch (state_) {
      case kText: break;
      case kAmpersand:
        if (c == '#') {
          state_ = kHash;
          value_ = 0;
          digits_ = false;
          return false;
        }
        break;
      case kHash:
        if (c == 'x') {
          state_ = kHex;
          return false;
        }
        state_ = kDecimal;
        [[fallthrough]];
      case kHex:
      case kDecimal: {
        int digit = Digit(c, state_ == kHex);
        if (digit >= 0) {
          value_ = value_ * (state_ == kHex ? 16 : 10) + static_cast<uint32_t>(digit);
          digits_ = true;
          return false;
        }
        if (c == ';') {
          state_ = kText;
          return digits_ && !IsCharacter(value_);
        }
        break;
      }
    }
    state_ = c == '&' ? kAmpersand : kText;
    return false;
  }
  uint32_t value() const { return value_; }

 private:
  static int Digit(uint32_t c, bool hex) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (hex && (c | 0x20) >= 'a' && (c | 0x20) <= 'f') return static_cast<int>((c | 0x20) - 'a' + 10);
    return -1;
  }

  enum State { kText, kAmpersand, kHash, kHex, kDecimal } state_ = kText;
  uint32_t value_ = 0;
  bool digits_ = false;
};

}  // namespace

std::optional<UnkeptText> FindUnkeptText(std::string_view bytes, pugi::xml_encoding encoding) {
  constexpr bool kLittle = std::endian::native == std::endian::little;
  size_t width = 1;
  bool big = false;
  switch (encoding) {
    case pugi::encoding_utf16_le: width = 2; break;
    case pugi::encoding_utf16_be: width = 2, big = true; break;
    case pugi::encoding_utf16: width = 2, big = !kLittle; break;
    case pugi::encoding_utf32_le: width = 4; break;
    case pugi::encoding_utf32_be: width = 4, big = true; break;
    case pugi::encoding_utf32: width = 4, big = !kLittle; break;
    case pugi::encoding_wchar: width = sizeof(wchar_t), big = !kLittle; break;
    default: break;  // UTF-8 and ISO-8859-1: one byte at a time
  }
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  auto unit = [&](size_t at) {
    uint32_t c = 0;
    for (size_t k = 0; k < width; ++k) c |= uint32_t{p[at + k]} << (8 * (big ? width - 1 - k : k));
    return c;
  };
  int line = 1, column = 1, referenceLine = 1, referenceColumn = 1;
  ReferenceScan references;
  for (size_t i = 0; i < n;) {
    if (n - i < width) return UnkeptText{"a last byte that makes no whole character", line, column};
    uint32_t c = unit(i);
    i += width;
    if (width == 2 && c >= 0xD800 && c <= 0xDFFF) {
      const bool paired = c <= 0xDBFF && n - i >= 2 && unit(i) >= 0xDC00 && unit(i) <= 0xDFFF;
      if (!paired) return UnkeptText{"a UTF-16 surrogate without its pair", line, column};
      c = 0x10000 + ((c & 0x3FF) << 10) + (unit(i) & 0x3FF);
      i += 2;
    }
    if (width == 4 && c != 0 && !IsCharacter(c)) return UnkeptText{"a UTF-32 value that is no character", line, column};
    if (c == 0) return UnkeptText{"a zero character", line, column};
    if (c == '&') referenceLine = line, referenceColumn = column;
    if (references.Feed(c)) {
      return UnkeptText{references.value() == 0 ? "a character reference to a zero character"
                                                : "a character reference to no character",
                        referenceLine, referenceColumn};
    }
    // A UTF-8 continuation byte belongs to the character before.
    if (width == 1 && encoding != pugi::encoding_latin1 && (c & 0xC0) == 0x80) continue;
    if (c == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return std::nullopt;
}

}  // namespace zantrix::settings
