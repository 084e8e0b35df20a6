// ASCII letter case: names in files and folders compare without regard to it, and every
// other byte (UTF-8 included) compares as it is. Also ASCII white space, which the number
// rules skip.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zantrix::util {

// The C locale's white space: blank, tab, line feed, vertical tab, form feed, return.
constexpr bool AsciiIsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline void AsciiLowerInPlace(std::string& text) {
  for (char& c : text) c = AsciiLower(c);
}

// Both texts terminated; no length is taken first, as this runs for every element name of
// a large file.
inline bool AsciiEqualNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (AsciiLower(*a) != AsciiLower(*b)) return false;
  return *a == *b;
}

inline bool AsciiEqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

inline bool AsciiStartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && AsciiEqualNoCase(text.substr(0, prefix.size()), prefix);
}

// Byte order of the upper-cased texts (so '_' sorts after the letters, as in an NTFS
// folder listing); a text sorts before the longer ones it begins. Below, equal or above 0.
inline int AsciiCompareUpper(std::string_view a, std::string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    unsigned char ua = static_cast<unsigned char>(AsciiUpper(a[i]));
    unsigned char ub = static_cast<unsigned char>(AsciiUpper(b[i]));
    if (ua != ub) return ua < ub ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

}  // namespace zantrix::util
