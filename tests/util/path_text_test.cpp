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
      {CutAfterLastBackslash, "/opt/zantrix/zantrix", "/opt/zantrix/"},
      {CutAfterLastBackslash, "dir/", "dir/"},
      {CutAfterLastBackslash, "plain", "plain"},
      {CutAfterLastBackslash, "c:\\Zantrix_Log", "c:\\Zantrix_Log"},  // '\' is no separator here
  };
  for (const Row& r : rows) {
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
  EXPECT_EQ(FileNamePart(path), path + 2);
}

TEST(PathText, CopyAndAppendNeverOverflowAndAlwaysTerminate) {
  char buf[8];
  EXPECT_EQ(CopyText(buf, sizeof buf, "0123456789"), 7u);
  EXPECT_STREQ(buf, "0123456");
  CopyText(buf, sizeof buf, "ab");
  AppendText(buf, sizeof buf, "cdefghij");
  EXPECT_STREQ(buf, "abcdefg");
  AppendText(buf, sizeof buf, "x");  // full: stays as it is
  EXPECT_STREQ(buf, "abcdefg");
  CopyText(buf, sizeof buf, nullptr);
  EXPECT_STREQ(buf, "");
  char guard[4] = {'a', 'b', 'c', 'd'};  // no terminator within its size: left alone
  AppendText(guard, sizeof guard, "x");
  EXPECT_EQ(std::string(guard, 4), "abcd");
}

}  // namespace
}  // namespace zantrix::util
