/*
 * Checks bounded text copying that ends on a whole UTF-8 character when the text has to be cut,
 * yet passes malformed bytes through. The same rule is tried on copying, on fields without a
 * terminating zero, on appending and on bytes that were already cut. Lengths returned leave out
 * the terminating zero, and the fields sit in exactly sized heap blocks so that a read past them
 * can be detected.
 */
#include "util/text_cut.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace zantrix::util {
namespace {

// A buffer of 8 keeps at most 7 bytes.
TEST(TextCut, CopyKeepsWholeCharactersAndPassesOtherBytes) {
  struct Row {
    const char* source;
    const char* kept;
    const char* why;
  } rows[] = {
      {"abc", "abc", "fits"},
      {"", "", "empty"},
      {"abcdefgh", "abcdefg", "ASCII cut at 7"},
      {"abcdef\xC3\xA9", "abcdef", "2-byte character on the cut"},
      {"abcde\xE2\x82\xAC", "abcde", "3-byte character, last byte beyond the cut"},
      {"abcdef\xE2\x82\xAC", "abcdef", "3-byte character, two bytes beyond the cut"},
      {"abcd\xE2\x82\xAC"
       "x",
       "abcd\xE2\x82\xAC", "3-byte character ends on the cut"},
      {"abcd\xF0\x9F\x98\x80", "abcd", "4-byte character on the cut"},
      {"abc\xF0\x9F\x98\x80"
       "x",
       "abc\xF0\x9F\x98\x80", "4-byte character ends on the cut"},
      {"a\x80\x80\x80\x80\x80\x80\x80", "a\x80\x80\x80\x80\x80\x80", "continuation bytes without a lead"},
      {"\xFF\xFE\xFF\xFE\xFF\xFE\xFF\xFE", "\xFF\xFE\xFF\xFE\xFF\xFE\xFF", "bytes that lead nothing"},
      {"abcde\xC3zz", "abcde\xC3z", "a lead byte without its continuation, before the cut"},
      {"abcdef\xC3", "abcdef\xC3", "a short sequence at the end of a text that fits"},
  };
  for (const Row& r : rows) {
    char buf[8];
    // The filler leaves no zero in the buffer, so the string comparison can pass only if the copy
    // writes its own terminator.
    std::memset(buf, '#', sizeof buf);
    size_t n = CopyCut(buf, sizeof buf, r.source);
    EXPECT_STREQ(buf, r.kept) << r.why;
    EXPECT_EQ(n, std::strlen(r.kept)) << r.why;
  }
}

TEST(TextCut, TinyBuffersAndNullSource) {
  char buf[2] = {'#', '#'};
  EXPECT_EQ(CopyCut(buf, 0, "abc"), 0u);
  EXPECT_EQ(buf[0], '#') << "size 0 writes nothing";
  // Size 1 has room for the terminator alone; the filler in buf[1] shows that nothing is written
  // beyond the given size.
  EXPECT_EQ(CopyCut(buf, 1, "abc"), 0u);
  EXPECT_EQ(buf[0], '\0');
  EXPECT_EQ(buf[1], '#');
  EXPECT_EQ(CopyCut(buf, 2, "\xC3\xA9"), 0u) << "one byte of room holds no half of a character";
  EXPECT_STREQ(buf, "");
  // Puts a non-zero byte back, so the empty string after the null source is the call's doing and
  // not left over from before.
  buf[0] = '#';
  EXPECT_EQ(CopyCut(buf, 2, nullptr), 0u);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(CutLength("abc", 0), 0u);
}

// A field that may be filled to its last byte, at the very end of a heap block: a read past
// it is an ASan report.
std::unique_ptr<char[]> Field(const std::string& bytes) {
  // Sized to the bytes alone, with no terminating zero added; callers have to pass the length
  // along.
  auto field = std::make_unique<char[]>(bytes.size());
  std::memcpy(field.get(), bytes.data(), bytes.size());
  return field;
}

TEST(TextCut, UnterminatedFieldsAreReadWithinTheirSizeOnly) {
  struct Row {
    std::string field;
    size_t size;  // of the destination
    const char* kept;
    const char* why;
  } rows[] = {
      {"abcd", 8, "abcd", "the whole field fits"},
      {"abcd", 5, "abcd", "the field and its zero fill the buffer exactly"},
      {"abcd", 4, "abc", "cut by one"},
      {"abc\xC3\xA9", 5, "abc", "a character on the cut of a full field"},
      {"ab\xC3", 8, "ab\xC3", "a field that ends in a lead byte is no cut"},
      {std::string("ab\0cd", 5), 8, "ab", "a zero inside the field ends it"},
      {"", 4, "", "a field of no bytes"},
  };
  for (const Row& r : rows) {
    auto field = Field(r.field);
    // The destination is exactly sized too, so a write beyond r.size would leave its block just as
    // a read beyond the field would.
    auto dest = std::make_unique<char[]>(r.size);
    EXPECT_EQ(CopyCutWithin(dest.get(), r.size, field.get(), r.field.size()), std::strlen(r.kept)) << r.why;
    EXPECT_STREQ(dest.get(), r.kept) << r.why;
  }
  // In place, as the host does with a record a module filled to the last byte: 15 whole
  // characters of 2 bytes in a field of 32, not 15 and a half.
  std::string name;
  for (int i = 0; i < 16; ++i) name += "\xC3\xA9";
  auto field = Field(name);
  // Source and destination are the same block. Of its 32 bytes one must become the terminator,
  // which leaves 31; the 16th character would need bytes 30 and 31, so the cut falls back to 30.
  EXPECT_EQ(CopyCutWithin(field.get(), name.size(), field.get(), name.size()), 30u);
  EXPECT_EQ(std::string(field.get()), name.substr(0, 30));
}

TEST(TextCut, AppendCutsLikeCopyAndLeavesUnterminatedTextAlone) {
  char buf[8];
  CopyCut(buf, sizeof buf, "ab");
  // The return value counts the bytes added, not the total: 7 usable bytes less the 2 already
  // there leave 5.
  EXPECT_EQ(AppendCut(buf, sizeof buf, "cdefghij"), 5u);
  EXPECT_STREQ(buf, "abcdefg");
  EXPECT_EQ(AppendCut(buf, sizeof buf, "x"), 0u) << "full";
  EXPECT_STREQ(buf, "abcdefg");
  CopyCut(buf, sizeof buf, "abcde");
  // 5 bytes plus a 2-byte character make 7, the most a buffer of 8 can hold.
  EXPECT_EQ(AppendCut(buf, sizeof buf, "\xC3\xA9"), 2u) << "fits exactly";
  CopyCut(buf, sizeof buf, "abcdef");
  EXPECT_EQ(AppendCut(buf, sizeof buf, "\xC3\xA9"), 0u) << "one byte of room";
  EXPECT_STREQ(buf, "abcdef");
  char full[4] = {'a', 'b', 'c', 'd'};
  // No zero lies within the 4 bytes, so there is no end to append at; the call adds nothing and
  // does not write a terminator either.
  EXPECT_EQ(AppendCut(full, sizeof full, "x"), 0u);
  EXPECT_EQ(std::string(full, 4), "abcd");
}

// The bytes a formatter has already cut are judged without the byte after them.
TEST(TextCut, CharacterBoundaryReadsOnlyTheKeptBytes) {
  // An unfinished character at the end moves the boundary back to its lead byte: "ab" followed by
  // two bytes of a 3-byte character gives 2. A complete character keeps its full length, and
  // continuation bytes with no lead before them all count, hence 5.
  struct Row {
    std::string kept;
    size_t boundary;
  } rows[] = {
      {"abc", 3},
      {"ab\xE2\x82", 2},
      {"ab\xE2", 2},
      {"a\xF0\x9F\x98", 1},
      {"\xF0\x9F\x98\x80", 4},
      {"\x80\x80\x80\x80\x80", 5},
      {"", 0},
  };
  for (const Row& r : rows) {
    // The block ends with the kept bytes, so looking at the byte after them to judge the cut would
    // be a read out of bounds.
    auto field = Field(r.kept);
    EXPECT_EQ(CharacterBoundary(field.get(), r.kept.size()), r.boundary) << r.kept;
  }
}

}  // namespace
}  // namespace zantrix::util
