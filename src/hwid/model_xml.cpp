#include "hwid/model_xml.h"

#include <cstring>

namespace zantrix::hwid {
namespace {

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

bool AsciiEqualNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (AsciiLower(*a) != AsciiLower(*b)) return false;
  return *a == *b;
}

bool AsciiEqualNoCase(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

bool IsElementNamed(pugi::xml_node node, const char* name) {
  return node.type() == pugi::node_element && AsciiEqualNoCase(node.name(), name);
}

pugi::xml_node FirstDescendant(pugi::xml_node root, const char* name) {
  // Pre-order walk over the parent links: no stack, whatever the depth.
  pugi::xml_node node = root.first_child();
  while (node) {
    if (IsElementNamed(node, name)) return node;
    if (pugi::xml_node child = node.first_child()) {
      node = child;
      continue;
    }
    while (node != root && !node.next_sibling()) node = node.parent();
    if (node == root) break;
    node = node.next_sibling();
  }
  return {};
}

uint32_t ParseHex(const char* text) {
  const char* p = text;
  while (IsSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && HexDigit(p[2]) >= 0) p += 2;
  uint64_t value = 0;
  bool overflow = false;
  for (int d; (d = HexDigit(*p)) >= 0; ++p) {
    value = value * 16 + static_cast<uint64_t>(d);
    if (value > 0xFFFFFFFFu) {
      overflow = true;
      value = 0xFFFFFFFFu;
    }
  }
  if (overflow) return 0xFFFFFFFFu;
  uint32_t result = static_cast<uint32_t>(value);
  return negative ? 0u - result : result;
}

uint32_t ReadHex(pugi::xml_node element, const char* attribute) {
  pugi::xml_attribute a = element.attribute(attribute);
  return a ? ParseHex(a.value()) : 0;
}

std::optional<int32_t> ParseDecimal(const char* text) {
  const char* p = text;
  while (IsSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    if (value > int64_t{1} << 31) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(value);
}

std::optional<int32_t> ReadDecimal(pugi::xml_node element, const char* attribute) {
  pugi::xml_attribute a = element.attribute(attribute);
  return a ? ParseDecimal(a.value()) : std::optional<int32_t>(0);
}

size_t CutLength(const char* text, size_t size) {
  if (size == 0) return 0;
  size_t n = std::strlen(text);
  if (n < size) return n;
  n = size - 1;
  // Back off to the start of the character the cut would split.
  while (n > 0 && IsContinuation(static_cast<unsigned char>(text[n]))) --n;
  return n;
}

void CopyField(char* dest, size_t size, const char* text) {
  if (size == 0) return;
  size_t n = CutLength(text, size);
  std::memcpy(dest, text, n);
  dest[n] = '\0';
}

void ReadText(pugi::xml_node element, const char* attribute, char* dest, size_t size) {
  CopyField(dest, size, element.attribute(attribute).value());
}

uint32_t FunctionFlags(const char* function, bool withCustomId) {
  static constexpr char kLetters[4] = {'V', 'A', 'R', 'C'};
  static constexpr uint32_t kWithCustomId[4] = {0x1, 0x2, 0x4, 0x8};
  static constexpr uint32_t kWithoutCustomId[4] = {0x1, 0x2, 0x8, 0x4};
  const uint32_t* flags = withCustomId ? kWithCustomId : kWithoutCustomId;
  uint32_t result = 0;
  for (int i = 0; i < 4 && function[i]; ++i)
    if (function[i] == kLetters[i]) result |= flags[i];
  return result;
}

bool IsValidUtf8(const char* data, size_t size) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(data);
  const unsigned char* const end = p + size;
  while (p < end) {
    // Plain ASCII 32 bytes at a time: no high bit, no zero byte. Most of a model file is.
    constexpr uint64_t kLow = 0x0101010101010101u, kHigh = 0x8080808080808080u;
    while (end - p >= 32) {
      uint64_t w[4];
      std::memcpy(w, p, 32);
      uint64_t bad = 0;
      for (uint64_t word : w) bad |= word | ((word - kLow) & ~word);
      if (bad & kHigh) break;
      p += 32;
    }
    if (end - p >= 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      if (((word | ((word - kLow) & ~word)) & kHigh) == 0) {
        p += 8;
        continue;
      }
    }
    unsigned char c = *p;
    if (c == 0) return false;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int extra;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (end - p <= extra) return false;
    for (int i = 1; i <= extra; ++i) {
      if (!IsContinuation(p[i])) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    p += extra + 1;
  }
  return true;
}

}  // namespace zantrix::hwid
