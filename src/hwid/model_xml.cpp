/*
 * Turns the contents of a parsed model file into elements, numbers, flags and fixed-size text
 * fields. The attribute readers fetch an attribute and pass its value to a parser or a copier,
 * which works on plain text and knows nothing of XML. The UTF-8 check stands apart and looks at
 * raw bytes. No state is kept between calls.
 */
#include "hwid/model_xml.h"

#include <cstring>

#include "util/ascii.h"
#include "util/hex.h"
#include "util/text_cut.h"

namespace zantrix::hwid {
namespace {

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

bool IsElementNamed(pugi::xml_node node, const char* name) {
  return node.type() == pugi::node_element && util::AsciiEqualNoCase(node.name(), name);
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
    // Back at root, its last branch is done; going on would enter root's own siblings, which lie
    // outside the search.
    if (node == root) break;
    node = node.next_sibling();
  }
  return {};
}

uint32_t ReadHex(pugi::xml_node element, const char* attribute) {
  pugi::xml_attribute a = element.attribute(attribute);
  return a ? util::ParseHex(a.value()) : 0;
}

std::optional<int32_t> ParseDecimal(const char* text) {
  const char* p = text;
  while (util::AsciiIsSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    // Tested after each digit, so value cannot overflow 64 bits. 2^31 itself must pass here,
    // because "-2147483648" is valid; without the minus sign the later INT32_MAX test refuses it.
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

void ReadText(pugi::xml_node element, const char* attribute, char* dest, size_t size) {
  util::CopyCut(dest, size, element.attribute(attribute).value());
}

// Only the exact capital at its own position counts: "AV" gives 0, while "V-R" gives 0x5 with a
// custom id and 0x9 without.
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
      // word shows bytes of 0x80 and above; the subtraction sets the high bit of a zero byte,
      // since 0x00 - 0x01 borrows to 0xFF.
      for (uint64_t word : w) bad |= word | ((word - kLow) & ~word);
      // Not yet a refusal: the smaller steps below decide about this block.
      if (bad & kHigh) break;
      p += 32;
    }
    // The runs may end exactly at the end: nothing is left to look at.
    if (p == end) break;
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
    // 0xC0 and 0xC1 could only start overlong forms of ASCII, so two-byte leads begin at 0xC2.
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
    // The sequence needs extra + 1 bytes; one cut off by the end is refused before p[i] reads past
    // it.
    if (end - p <= extra) return false;
    for (int i = 1; i <= extra; ++i) {
      if (!IsContinuation(p[i])) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Lead bytes alone do not rule these out: E0 80 80 decodes to 0 and ED A0 80 to 0xD800.
    if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    p += extra + 1;
  }
  return true;
}

}  // namespace zantrix::hwid
