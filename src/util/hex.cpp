#include "util/hex.h"

#include "util/ascii.h"

namespace zantrix::util {
namespace {

constexpr uint64_t kBeyond = uint64_t{0xFFFFFFFFu} + 1;

// Reads hex digits from at on, leaving at on the first other character (or end). A value
// beyond 32 bits stays kBeyond, so any number of digits cannot overflow.
uint64_t ReadDigits(const char*& at, const char* end) {
  uint64_t value = 0;
  for (int d; at != end && (d = HexDigitValue(*at)) >= 0; ++at) {
    value = value * 16 + static_cast<uint64_t>(d);
    if (value > kBeyond) value = kBeyond;
  }
  return value;
}

}  // namespace

uint32_t ParseHex(const char* text) {
  const char* p = text;
  while (AsciiIsSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && HexDigitValue(p[2]) >= 0) p += 2;
  // The terminating zero is no digit, so it ends the walk.
  uint64_t value = ReadDigits(p, nullptr);
  if (value >= kBeyond) return 0xFFFFFFFFu;
  uint32_t result = static_cast<uint32_t>(value);
  return negative ? 0u - result : result;
}

std::optional<uint32_t> ParseHexDigits(std::string_view text) {
  const char* at = text.data();
  const char* end = at + text.size();
  uint64_t value = ReadDigits(at, end);
  if (text.empty() || at != end) return std::nullopt;
  return value >= kBeyond ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
}

}  // namespace zantrix::util
