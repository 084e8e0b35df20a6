/*
 * Checks helpers that cut a C string in place after its last dot or slash, and one that finds the
 * file name within a path. A string without the separator is left whole in every case.
 */
#include "util/path_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace zantrix::util {
namespace {

TEST(PathText, CutsAfterTheLastSeparatorOrDot) {
  struct Row {
    void (*cut)(char*);
    const char* in;
    const char* out;
  } rows[] = {
      {CutAfterLastDot, "SettingsMgrA.dll", "SettingsMgrA."},  // the dot stays for "xml"
      {CutAfterLastDot, "a.b.c", "a.b."},
      {CutAfterLastDot, "nodot", "nodot"},
      {CutAfterLastDot, "", ""},
      {CutAfterLastSeparator, "/opt/zantrix/zantrix", "/opt/zantrix/"},
      {CutAfterLastSeparator, "dir/", "dir/"},
      {CutAfterLastSeparator, "plain", "plain"},
      {CutAfterLastSeparator, "c:\\Zantrix_Log", "c:\\Zantrix_Log"},  // '\' is no separator here
  };
  for (const Row& r : rows) {
    // The cut functions write into their argument, so each literal is first copied to a writable
    // buffer.
    char buf[64];
    std::strcpy(buf, r.in);
    r.cut(buf);
    EXPECT_STREQ(buf, r.out) << r.in;
  }
}

TEST(PathText, FileNamePart) {
  EXPECT_STREQ(FileNamePart("/opt/zantrix/CardManagers/MgrA.dll"), "MgrA.dll");
  EXPECT_STREQ(FileNamePart("MgrA.dll"), "MgrA.dll");
  EXPECT_STREQ(FileNamePart("folder/"), "");
  char path[] = "a/b";
  // The result points into the caller's own string, here at the "b", and so lives only as long as
  // that string.
  EXPECT_EQ(FileNamePart(path), path + 2);
}

}  // namespace
}  // namespace zantrix::util
