// Cutting text into fixed buffers: fields read within their bounds, UTF-8 never split.
#include "logging/text_cut.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "logging/logging_fixtures.h"

namespace zantrix::logging {
namespace {

TEST(CopyCutAtMost, AFieldIsReadWithinItsBoundsAndCutAtACharacter) {
  constexpr size_t kField = 128;
  const std::string e = "\xC3\xA9", euro = "\xE2\x82\xAC";
  struct Row {
    std::string field;  // the field's bytes; shorter ones are terminated
    std::string kept;
    const char* why;
  } rows[] = {
      {std::string(kField, 'q'), std::string(kField, 'q'), "full, unterminated: kept whole"},
      {std::string(127, 'q') + "\xC3", std::string(127, 'q'), "half a character at the end goes"},
      {std::string(125, 'q') + euro, std::string(125, 'q') + euro, "a whole character at the end stays"},
      {std::string(126, 'q') + euro.substr(0, 2), std::string(126, 'q'), "two of three bytes go"},
      {"short " + e, "short " + e, "terminated inside the field"},
      {"", "", "empty"},
  };
  for (const Row& r : rows) {
    // The field ends where readable memory does: one byte read too far faults.
    test::EdgeBuffer edge(r.field.size() < kField ? r.field.size() + 1 : kField);
    ASSERT_NE(edge.data(), nullptr);
    std::memcpy(edge.data(), r.field.c_str(), r.field.size() < kField ? r.field.size() + 1 : kField);
    char out[kField + 1];
    EXPECT_EQ(CopyCutAtMost(out, edge.data(), kField), r.kept.size()) << r.why;
    EXPECT_EQ(std::string(out), r.kept) << r.why;
  }
  char out[4];
  EXPECT_EQ(CopyCutAtMost(out, nullptr, 3), 0u);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(CopyCutAtMost(out, "abcdef", 3), 3u) << "a longer text is cut to the limit";
  EXPECT_STREQ(out, "abc");
}

}  // namespace
}  // namespace zantrix::logging
