// The text forms of setting values and names: decimal integers, hex byte blocks, names that
// compare without regard to ASCII letter case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zantrix::settings {

// A decimal 32-bit integer, optionally signed and surrounded by blanks. Anything else (no
// digits, other characters, a value outside 32 bits) reads as 0, the same as a missing
// attribute, so a hand-edited file can never produce a huge length.
int32_t ParseInt32(const char* text);
std::string FormatInt32(int32_t value);

// 2 x size upper-case hex digits, high nibble first.
std::string EncodeHex(const uint8_t* bytes, size_t size);
// Fills size bytes from the first 2 x size characters of text: '0'-'9', 'a'-'f' and 'A'-'F'
// give their values, any other character 0; bytes the text does not reach are 0.
void DecodeHex(const char* text, uint8_t* bytes, size_t size);

// ASCII letters compare without regard to case; every other byte compares as it is.
bool NameEquals(std::string_view a, std::string_view b);
size_t NameHash(std::string_view name);

}  // namespace zantrix::settings
