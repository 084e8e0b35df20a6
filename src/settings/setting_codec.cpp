/*
 * Converts setting values to and from text, and compares and hashes names. The functions keep no
 * state between calls. The two readers report no error: bad input becomes zeros, so a caller
 * cannot tell it from a stored 0.
 */
#include "settings/setting_codec.h"

#include <cstring>
#include <limits>

#include "util/ascii.h"
#include "util/hex.h"

namespace zantrix::settings {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A character that is no hex digit counts as 0.
int HexValue(char c) {
  int d = util::HexDigitValue(c);
  return d < 0 ? 0 : d;
}

}  // namespace

int32_t ParseInt32(const char* text) {
  if (!text) return 0;
  const char* p = text;
  while (IsBlank(*p)) ++p;
  bool negative = false;
  // Either sign is stepped over; only '-' sets the flag.
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (*p < '0' || *p > '9') return 0;
  // Accumulated as a magnitude in 64 bits; the bound is checked per digit, so no overflow.
  const int64_t limit =
      negative ? -static_cast<int64_t>(std::numeric_limits<int32_t>::min()) : std::numeric_limits<int32_t>::max();
  int64_t magnitude = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    magnitude = magnitude * 10 + (*p - '0');
    // The negative limit is one larger, so "-2147483648" passes while "2147483648" reads as 0.
    if (magnitude > limit) return 0;
  }
  while (IsBlank(*p)) ++p;
  if (*p != '\0') return 0;
  return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

std::string FormatInt32(int32_t value) { return std::to_string(value); }

std::string EncodeHex(const uint8_t* bytes, size_t size) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text(size * 2, '0');
  for (size_t i = 0; i < size; ++i) {
    text[2 * i] = kDigits[bytes[i] >> 4];
    text[2 * i + 1] = kDigits[bytes[i] & 0xF];
  }
  return text;
}

void DecodeHex(const char* text, uint8_t* bytes, size_t size) {
  size_t available = text ? std::strlen(text) : 0;
  for (size_t i = 0; i < size; ++i) {
    int high = 2 * i < available ? HexValue(text[2 * i]) : 0;
    int low = 2 * i + 1 < available ? HexValue(text[2 * i + 1]) : 0;
    // A lone last digit is a high nibble: "1F4" into three bytes gives 1F, 40, 00.
    bytes[i] = static_cast<uint8_t>(high << 4 | low);
  }
}

bool NameEquals(std::string_view a, std::string_view b) { return util::AsciiEqualNoCase(a, b); }

size_t NameHash(std::string_view name) {
  // FNV-1a over the folded bytes.
  uint64_t h = 0xcbf29ce484222325ull;
  for (char c : name) {
    // Folding must agree with NameEquals, or equal names could land in different hash buckets. The
    // unsigned cast stops bytes above 0x7F from sign-extending into the upper bits.
    h ^= static_cast<unsigned char>(util::AsciiLower(c));
    h *= 0x100000001b3ull;
  }
  return static_cast<size_t>(h);
}

}  // namespace zantrix::settings
