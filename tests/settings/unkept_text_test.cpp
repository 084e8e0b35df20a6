/*
 * Feeds FindUnkeptText byte strings in several encodings and checks its answer: a description with
 * the line and column of the first text that cannot be kept, or nothing. Utf16 and Utf32 turn code
 * units into bytes of either byte order without checking them, so a row can hold lone surrogates
 * and values past U+10FFFF. One loop runs the whole table, and a null what marks a row in which
 * nothing may be found.
 */
#include "settings/unkept_text.h"

#include <gtest/gtest.h>

#include <string>

namespace zantrix::settings {
namespace {

// Units are written one by one without pairing, so a lone surrogate reaches the bytes unchanged.
// 0xD83D gives D8 3D in big order and 3D D8 in little.
std::string Utf16(const std::u16string& text, bool big) {
  std::string out;
  for (char16_t c : text) {
    char high = static_cast<char>(c >> 8), low = static_cast<char>(c & 0xFF);
    out += big ? high : low;
    out += big ? low : high;
  }
  return out;
}

// Big order shifts by 24, 16, 8 and 0, so 0x1F600 gives 00 01 F6 00.
std::string Utf32(const std::u32string& text, bool big) {
  std::string out;
  for (char32_t c : text)
    for (int k = 0; k < 4; ++k) out += static_cast<char>(c >> (8 * (big ? 3 - k : k)));
  return out;
}

// Columns count characters, not bytes or code units: with the quote at column 6, two surrogate
// pairs fill columns 7 and 8, and the lone half after them is at 9. The reference to 4294967296 is
// 2 to the power of 32, which wraps to 0 in 32 bits.
TEST(UnkeptText, WhatAndWhere) {
  constexpr const char* kNone = nullptr;
  constexpr const char* kLone = "a UTF-16 surrogate without its pair";
  constexpr const char* kZero = "a zero character";
  constexpr const char* kZeroReference = "a character reference to a zero character";
  constexpr const char* kNoCharacter = "a character reference to no character";
  constexpr const char* kCut = "a last byte that makes no whole character";
  // The first row's literal is split because the A after \xD800 would otherwise be read as one
  // more hex digit.
  struct Row {
    std::string bytes;
    pugi::xml_encoding encoding;
    const char* what;
    int line, column;
  } rows[] = {
      {Utf16(u"<R D='A\xD800"
             u"A\xDC00'/>",
             false),
       pugi::encoding_utf16_le, kLone, 1, 8},
      {Utf16(u"<R D='A\xDC00'/>", true), pugi::encoding_utf16_be, kLone, 1, 8},
      {Utf16(u"<R>\n\xD83D", false), pugi::encoding_utf16_le, kLone, 2, 1},  // a first half at the very end
      {Utf16(u"<R D='\xD83D\xDE00\xD83D\xDE00\xD83D'/>", false), pugi::encoding_utf16_le, kLone, 1, 9},
      {Utf16(u"<R D='\xD83D\xDE00'/>", true), pugi::encoding_utf16_be, kNone, 0, 0},
      {Utf16(u"<R/>", false) + "x", pugi::encoding_utf16_le, kCut, 1, 5},
      {Utf32(U"<R D='\x110000'/>", false), pugi::encoding_utf32_le, "a UTF-32 value that is no character", 1, 7},
      {Utf32(U"<R D='\xDFFF'/>", true), pugi::encoding_utf32_be, "a UTF-32 value that is no character", 1, 7},
      {Utf32(U"<R D='\x10FFFF\x1F600'/>", true), pugi::encoding_utf32_be, kNone, 0, 0},
      {Utf32(U"<R/>", true) + std::string(2, '\0'), pugi::encoding_utf32_be, kCut, 1, 5},
      {std::string("<R/>\n\xC3\xA4\xE2\x82\xAC\0<X/>", 14), pugi::encoding_utf8, kZero, 2, 3},
      {std::string("<R/>\xE4\0", 6), pugi::encoding_latin1, kZero, 1, 6},
      {Utf16(std::u16string(u"<R/>\0", 5), false), pugi::encoding_utf16_le, kZero, 1, 5},
      // Bytes that are no UTF-8 pass through as they are.
      {"<R D='\xFF\xED\xA0\x80'/>", pugi::encoding_utf8, kNone, 0, 0},
      // References as pugixml reads them: lower-case x only, a digit at least, 32 bits.
      {"<R D='a&#0;b'/>", pugi::encoding_utf8, kZeroReference, 1, 8},
      {"<R D='&&#x000;'/>", pugi::encoding_utf8, kZeroReference, 1, 8},
      {"<R D='&#4294967296;'/>", pugi::encoding_utf8, kZeroReference, 1, 7},
      {"<R D='&#xD800;'/>", pugi::encoding_latin1, kNoCharacter, 1, 7},
      {"<R D='&#x110000;'/>", pugi::encoding_utf8, kNoCharacter, 1, 7},
      {Utf16(u"<R D='&#x0;'/>", true), pugi::encoding_utf16_be, kZeroReference, 1, 7},
      {"<R D='&#x10FFFF;&#65;&#x1f600;'/>", pugi::encoding_utf8, kNone, 0, 0},
      {"<R D='&#X0; &#x; &#; &#0x; &#0'/>", pugi::encoding_utf8, kNone, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::PrintToString(r.bytes));
    std::optional<UnkeptText> found = FindUnkeptText(r.bytes, r.encoding);
    if (!r.what) {
      // The message is evaluated only when the check fails, and then found holds a value to read.
      EXPECT_FALSE(found) << found->what;
      continue;
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(found->what, r.what);
    EXPECT_EQ(found->line, r.line);
    EXPECT_EQ(found->column, r.column);
  }
}

}  // namespace
}  // namespace zantrix::settings
