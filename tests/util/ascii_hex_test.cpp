#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "util/ascii.h"
#include "util/hex.h"

namespace zantrix::util {
namespace {

TEST(Ascii, LettersFoldOtherBytesStay) {
  struct Row {
    const char* a;
    const char* b;
    bool equal;
  } rows[] = {
      {"Categorys", "CATEGORYS", true},
      {"Chip", "Chips", false},
      {"", "", true},
      {"\xC3\xA9", "\xC3\x89", false},  // é and É are different bytes
      {"a_b", "A_B", true},
      {"[", "{", false},  // 0x5B and 0x7B are no letters
  };
  for (const Row& r : rows) {
    EXPECT_EQ(AsciiEqualNoCase(r.a, r.b), r.equal) << r.a << " " << r.b;
    EXPECT_EQ(AsciiEqualNoCase(std::string_view(r.a), std::string_view(r.b)), r.equal) << r.a << " " << r.b;
  }
  EXPECT_TRUE(AsciiStartsWithNoCase("pci\\VEN_1131", "PCI\\"));
  EXPECT_FALSE(AsciiStartsWithNoCase("PC", "PCI\\"));
  std::string text = "MgrA.DLL \xC3\x89";
  AsciiLowerInPlace(text);
  EXPECT_EQ(text, "mgra.dll \xC3\x89");
}

TEST(Ascii, UpperCasedOrderPutsPunctuationAfterLetters) {
  std::vector<std::string> names = {"b", "_a", "B2", "a", "ab", "Z", "[x"};
  std::sort(names.begin(), names.end(),
            [](const std::string& x, const std::string& y) { return AsciiCompareUpper(x, y) < 0; });
  EXPECT_EQ(names, (std::vector<std::string>{"a", "ab", "b", "B2", "Z", "[x", "_a"}));
  EXPECT_EQ(AsciiCompareUpper("abc", "ABC"), 0);
}

TEST(Hex, LenientRule) {
  struct Row {
    const char* text;
    uint32_t value;
  } rows[] = {
      {"1131", 0x1131},
      {"0x14f1", 0x14F1},
      {"0X14F1", 0x14F1},
      {"  \t7160", 0x7160},             // leading white space skipped
      {"9ABC1234&REV_01", 0x9ABC1234},  // up to the first other character
      {"", 0},
      {"xyz", 0},  // no hex digit: 0
      {"0x", 0},   // the 0 is the number, the x ends it
      {"0xg1", 0},
      {"+10", 0x10},
      {"-1", 0xFFFFFFFF},  // a sign negates, modulo 32 bits
      {"-FFFFFFFF", 1},
      {"FFFFFFFF", 0xFFFFFFFF},
      {"100000000", 0xFFFFFFFF},  // beyond 32 bits: saturates, never wraps onto a real id
      {"123456789ABCDEF0123", 0xFFFFFFFF},
      {"-100000000", 0xFFFFFFFF},
      {"00000000000000001131", 0x1131},  // leading zeros are no overflow
  };
  for (const Row& r : rows) EXPECT_EQ(ParseHex(r.text), r.value) << '"' << r.text << '"';
}

TEST(Hex, StrictDigits) {
  struct Row {
    std::string_view text;
    std::optional<uint32_t> value;
  } rows[] = {
      {"8086", 0x8086},
      {"00aB", 0xAB},
      {"", std::nullopt},
      {"0x10", std::nullopt},  // digits only
      {"10 ", std::nullopt},
      {"-1", std::nullopt},
      {"100000000", 0xFFFFFFFF},  // saturates as the lenient rule does
      {std::string_view("12\0"
                        "3",
                        4),
       std::nullopt},
  };
  for (const Row& r : rows) EXPECT_EQ(ParseHexDigits(r.text), r.value) << '"' << r.text << '"';
  EXPECT_EQ(HexDigitValue('f'), 15);
  EXPECT_EQ(HexDigitValue('g'), -1);
}

}  // namespace
}  // namespace zantrix::util
