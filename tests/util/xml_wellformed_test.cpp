#include "util/xml_wellformed.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zantrix::util {
namespace {

// Whether some element of the parsed tree gives an attribute twice: the plain walk the byte
// scan stands in for.
bool TreeHasDuplicate(const pugi::xml_document& document) {
  bool found = false;
  document.find_node([&](pugi::xml_node node) { return found = HasDuplicateAttribute(node); });
  return found;
}

std::string ManyAttributes(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += " a" + std::to_string(i) + "='v'";
  return text;
}

// The scan against the tree on documents the parser accepts, with markup that looks like a
// repeat but is none and repeats that hide where a naive search would not look.
TEST(ScanStartTags, FindsTheSameRepeatsAsTheParsedTree) {
  struct Row {
    const char* what;
    std::string text;
    bool duplicate;
    ptrdiff_t at;  // where the offending name starts; -1 when none
  } rows[] = {
      {"none", "<r a='1' b='2'><c a='1'/></r>", false, -1},
      {"in the document element", "<r a='1' a='2'/>", true, 1},
      {"deeper down, the first one counts", "<r><x/><y b='' c='' b=''/><z d='' d=''/></r>", true, 8},
      {"white space around the equals sign", "<r>\n <e\tk = \"1\"\r\n k\n=\n'2' /></r>", true, 6},
      {"names that differ in letter case only", "<r A='1' a='2'/>", false, -1},
      {"one name the start of the other", "<r ab='1' a='2' abc='3'/>", false, -1},
      {"quotes, tags and an equals sign inside values", "<r a='x\"<q a=\"1\">' b=\"'>' a='\" c='=/>'/>", false, -1},
      {"repeat after values holding markup", "<r a='<b c=\"\" c=\"\">' a='2'/>", true, 1},
      {"tags inside a comment", "<r><!-- <x a='1' a='2'> --></r>", false, -1},
      {"tags inside CDATA", "<r><![CDATA[<x a='1' a='2'>]]></r>", false, -1},
      {"tags inside an instruction", "<?pi <x a='1' a='2'> ?><r/>", false, -1},
      {"comment that ends in three dashes", "<r><!-- - ---><s a='' a=''/></r>", true, 15},
      {"after a declaration and a byte order mark", "\xEF\xBB\xBF<?xml version='1.0'?><r a='' a=''/>", true, 25},
      {"text with a closing bracket", "<r>a > b<s a='' a=''/></r>", true, 9},
      {"twenty distinct attributes", "<r" + ManyAttributes(20) + "/>", false, -1},
      {"twenty attributes, the last a repeat of the first", "<r" + ManyAttributes(20) + " a0='x'/>", true, 1},
      {"a repeat among the first sixteen, then more", "<r a1='' a1=''" + ManyAttributes(30) + "/>", true, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(
        r.text.c_str(), pugi::parse_default | pugi::parse_comments | pugi::parse_pi | pugi::parse_fragment));
    ASSERT_EQ(TreeHasDuplicate(document), r.duplicate) << "the row itself is wrong";
    StartTagScan scan = ScanStartTags(r.text.c_str(), r.text.size());
    EXPECT_TRUE(scan.complete);
    EXPECT_EQ(scan.duplicateAt, r.at);
  }
}

// What the scan does not follow, it says so, rather than report "no repeat" for a text it
// did not read to its end; any bytes end the scan safely.
TEST(ScanStartTags, StopsIncompleteWhereItCannotFollow) {
  const std::string rows[] = {
      "<!DOCTYPE r [<!ATTLIST r a CDATA 'x'>]><r a='1' a='2'/>",
      "<r a='1'",
      "<r a='1",
      "<r a=1/>",
      "<r><!-- open",
      "<r/><",
      "<r a/>",
      "< r/>",
  };
  for (const std::string& text : rows) {
    StartTagScan scan = ScanStartTags(text.c_str(), text.size());
    EXPECT_FALSE(scan.complete) << text;
  }
  // Without the zero after the text there is nothing to scan.
  const char unterminated[] = {'<', 'r', '/', '>', 'x'};
  EXPECT_FALSE(ScanStartTags(unterminated, 4).complete);
}

TEST(ScanStartTags, VisitsStartTagsInDocumentOrderUntilTold) {
  const std::string text = "<?xml version='1.0'?><root><a x='<b>'/><!-- <c/> --></a><d/><e/></root>";
  struct Seen {
    std::vector<std::pair<std::string, size_t>> tags;
    size_t limit;
  };
  auto visit = [](void* context, const char* name, size_t length, size_t offset) {
    auto& seen = *static_cast<Seen*>(context);
    seen.tags.emplace_back(std::string(name, length), offset);
    return seen.tags.size() < seen.limit;
  };
  Seen all{{}, 100};
  EXPECT_TRUE(ScanStartTags(text.c_str(), text.size(), visit, &all).complete);
  const std::vector<std::pair<std::string, size_t>> expected = {
      {"root", text.find("root")}, {"a", text.find("a x")}, {"d", text.find("d/")}, {"e", text.find("e/")}};
  EXPECT_EQ(all.tags, expected);
  Seen two{{}, 2};
  EXPECT_TRUE(ScanStartTags(text.c_str(), text.size(), visit, &two).complete);
  EXPECT_EQ(two.tags.size(), 2u) << "no visit after the visitor said enough";
}

}  // namespace
}  // namespace zantrix::util
