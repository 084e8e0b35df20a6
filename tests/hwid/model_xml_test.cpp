#include "hwid/model_xml.h"

#include <gtest/gtest.h>

#include <string>

namespace zantrix::hwid {
namespace {

TEST(ModelXml, DecimalRule) {
  struct Row {
    const char* text;
    std::optional<int32_t> value;
  } rows[] = {
      {"5", 5},
      {" 5", 5},
      {"+5", 5},
      {"-3", -3},
      {"5x", 5},  // digits up to the first other character
      {"", 0},
      {"abc", 0},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"2147483648", std::nullopt},  // does not fit: equals no version
      {"4294967301", std::nullopt},  // would wrap to 5 in 32 bits
      {"99999999999999999999999", std::nullopt},
  };
  for (const Row& r : rows) EXPECT_EQ(ParseDecimal(r.text), r.value) << '"' << r.text << '"';
}

TEST(ModelXml, FunctionLettersByPositionInTwoColumns) {
  struct Row {
    const char* function;
    uint32_t withCustomId;
    uint32_t withoutCustomId;
  } rows[] = {
      {"VA", 0x3, 0x3},  {"V-R-", 0x5, 0x9}, {"VARC", 0xF, 0xF},
      {"--R", 0x4, 0x8}, {"---C", 0x8, 0x4}, {"AVCR", 0x0, 0x0},      // letters count only at their own position
      {"va", 0x0, 0x0},  {"", 0x0, 0x0},     {"VARCVARC", 0xF, 0xF},  // beyond the fourth: nothing
  };
  for (const Row& r : rows) {
    EXPECT_EQ(FunctionFlags(r.function, true), r.withCustomId) << r.function;
    EXPECT_EQ(FunctionFlags(r.function, false), r.withoutCustomId) << r.function;
  }
}

TEST(ModelXml, Utf8Check) {
  struct Row {
    std::string bytes;
    bool valid;
  } rows[] = {
      {"plain text that runs past eight bytes", true},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},
      {"", true},
      {"\xE9t\xE9", false},  // Latin-1 bytes
      {"long ASCII run, then \xFF", false},
      {"\xC0\xAF", false},                               // overlong
      {"\xED\xA0\x80", false},                           // a surrogate
      {"\xF4\x90\x80\x80", false},                       // beyond U+10FFFF
      {"\xE2\x82", false},                               // cut short at the end
      {std::string("eight+ bytes\0hidden", 19), false},  // a zero byte
  };
  for (const Row& r : rows) EXPECT_EQ(IsValidUtf8(r.bytes.data(), r.bytes.size()), r.valid) << r.bytes;
}

// Runs of ASCII ending exactly where the data ends, 32 and 8 bytes being the check's strides.
// The byte after the data is one that no UTF-8 text may hold, so a look past the end refuses.
TEST(ModelXml, Utf8CheckEndsAtTheEndOfEveryRun) {
  auto check = [](const std::string& bytes) {
    std::string guarded = bytes + '\xFF';
    return IsValidUtf8(guarded.data(), bytes.size());
  };
  const char* const lasts[] = {"", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
  const char* const bad[] = {"\x80", "\xE2\x82", "\xF0\x9F\x98", "\xFF", "\xC0\xAF", "\xED\xA0\x80"};
  for (size_t tail = 0; tail <= 130; ++tail) {
    const std::string ascii(tail, 'a');
    for (const char* last : lasts) {
      SCOPED_TRACE(::testing::Message() << "tail " << tail << " after \"" << last << '"');
      // The last character that is not ASCII, then the tail.
      EXPECT_TRUE(check("<" + std::string(last) + ascii));
      EXPECT_TRUE(check(std::string(last) + ascii));
      // A bad sequence or a zero byte right after a run, or as the run's own last byte.
      for (const char* b : bad) EXPECT_FALSE(check(last + ascii + b)) << "then " << ::testing::PrintToString(b);
      EXPECT_FALSE(check(last + ascii + '\0'));
      if (tail > 0) {
        std::string zeroLast = std::string(last) + ascii;
        zeroLast.back() = '\0';
        EXPECT_FALSE(check(zeroLast));
      }
    }
  }
}

TEST(ModelXml, WalkOfElementChildrenEndsAtTheFirstNonElement) {
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string("<r><a/><B/><a/><!--c--><a/></r>", pugi::parse_default | pugi::parse_comments));
  int count = 0;
  ForEachElementChild(doc.first_child(), "A", [&](pugi::xml_node) { return ++count, true; });
  EXPECT_EQ(count, 2);
  count = 0;
  ForEachElementChild(doc.first_child(), nullptr, [&](pugi::xml_node) { return ++count, true; });
  EXPECT_EQ(count, 3);
}

TEST(ModelXml, FirstDescendantIsFoundBelowAnyDepthWithoutRecursion) {
  // Deep enough to overflow the stack of any recursive walk.
  constexpr int kDepth = 100000;
  std::string text;
  for (int i = 0; i < kDepth; ++i) text += "<n>";
  text += "<Target id='deep'/>";
  for (int i = 0; i < kDepth; ++i) text += "</n>";
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(("<r>" + text + "<target id='late'/></r>").c_str()));
  EXPECT_STREQ(FirstDescendant(doc.first_child(), "TARGET").attribute("id").value(), "deep");
  EXPECT_FALSE(FirstDescendant(doc.first_child(), "none"));
  EXPECT_FALSE(FirstDescendant(doc.first_child().first_child().next_sibling(), "n")) << "a leaf has none";
}

}  // namespace
}  // namespace zantrix::hwid
