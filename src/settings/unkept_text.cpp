#include "settings/unkept_text.h"

#include <bit>
#include <cstdint>
#include <cstring>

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
  // Inside what may still become a reference.
  bool busy() const { return state_ != kText; }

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

struct Found {
  size_t offset;  // of the character's first byte
  const char* what;
};

const char* ReferenceWords(uint32_t value) {
  return value == 0 ? "a character reference to a zero character" : "a character reference to no character";
}

// UTF-8 and ISO-8859-1: only a zero byte and references matter, so both are looked for with
// memchr; a file of many settings must not cost a decode of every character.
std::optional<Found> ScanBytes(const unsigned char* p, size_t n) {
  const void* zero = std::memchr(p, 0, n);
  const size_t limit = zero ? static_cast<size_t>(static_cast<const unsigned char*>(zero) - p) : n;
  for (size_t at = 0; at < limit;) {
    const void* amp = std::memchr(p + at, '&', limit - at);
    if (!amp) break;
    const size_t start = static_cast<size_t>(static_cast<const unsigned char*>(amp) - p);
    ReferenceScan references;
    references.Feed('&');
    size_t i = start + 1;
    // Up to the end of the reference, or the next '&', where the next look starts.
    for (; i < limit && p[i] != '&'; ++i) {
      if (references.Feed(p[i])) return Found{start, ReferenceWords(references.value())};
      if (!references.busy()) break;
    }
    at = i;
  }
  if (zero) return Found{limit, "a zero character"};
  return std::nullopt;
}

// UTF-16 and UTF-32, unit by unit.
std::optional<Found> ScanUnits(const unsigned char* p, size_t n, size_t width, bool big) {
  auto unit = [&](size_t at) {
    uint32_t c = 0;
    for (size_t k = 0; k < width; ++k) c |= uint32_t{p[at + k]} << (8 * (big ? width - 1 - k : k));
    return c;
  };
  ReferenceScan references;
  size_t reference = 0;
  for (size_t i = 0; i < n;) {
    const size_t start = i;
    if (n - i < width) return Found{start, "a last byte that makes no whole character"};
    uint32_t c = unit(i);
    i += width;
    if (width == 2 && c >= 0xD800 && c <= 0xDFFF) {
      const bool paired = c <= 0xDBFF && n - i >= 2 && unit(i) >= 0xDC00 && unit(i) <= 0xDFFF;
      if (!paired) return Found{start, "a UTF-16 surrogate without its pair"};
      c = 0x10000 + ((c & 0x3FF) << 10) + (unit(i) & 0x3FF);
      i += 2;
    }
    if (width == 4 && c != 0 && !IsCharacter(c)) return Found{start, "a UTF-32 value that is no character"};
    if (c == 0) return Found{start, "a zero character"};
    if (c == '&') reference = start;
    if (references.Feed(c)) return Found{reference, ReferenceWords(references.value())};
  }
  return std::nullopt;
}

// Line and column of the character at offset: lines end at '\n'; a UTF-8 continuation byte
// and the second half of a UTF-16 pair belong to the character before.
UnkeptText At(const unsigned char* p, size_t offset, size_t width, bool big, bool utf8, const char* what) {
  UnkeptText at{what};
  for (size_t i = 0; i + width <= offset; i += width) {
    uint32_t c = 0;
    for (size_t k = 0; k < width; ++k) c |= uint32_t{p[i + k]} << (8 * (big ? width - 1 - k : k));
    if ((utf8 && (c & 0xC0) == 0x80) || (width == 2 && c >= 0xDC00 && c <= 0xDFFF)) continue;
    if (c == '\n') {
      ++at.line;
      at.column = 1;
    } else {
      ++at.column;
    }
  }
  return at;
}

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
  std::optional<Found> found = width == 1 ? ScanBytes(p, bytes.size()) : ScanUnits(p, bytes.size(), width, big);
  if (!found) return std::nullopt;
  return At(p, found->offset, width, big, width == 1 && encoding != pugi::encoding_latin1, found->what);
}

}  // namespace zantrix::settings
