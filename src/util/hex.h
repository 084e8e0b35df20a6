// Hexadecimal numbers in text: model file attributes and hardware ids read leniently,
// kernel id files strictly, setting bytes digit by digit.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zantrix::util {

// 0-15 for '0'-'9', 'a'-'f' and 'A'-'F'; -1 for every other character.
constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Leading white space, an optional sign, an optional 0x or 0X, hex digits up to the first
// other character. No digit gives 0; a sign negates modulo 2^32; a value beyond 32 bits
// gives 0xFFFFFFFF whatever the sign, so that it never wraps onto a real id.
uint32_t ParseHex(const char* text);

// Hex digits and nothing else, at least one; nothing otherwise. A value beyond 32 bits
// gives 0xFFFFFFFF, like ParseHex.
std::optional<uint32_t> ParseHexDigits(std::string_view text);

}  // namespace zantrix::util
