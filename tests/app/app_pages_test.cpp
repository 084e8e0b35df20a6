// The real program in a process of its own, with fixture extensions beside it: the pages,
// tabs and tool bar it shows, read from outside.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/temp_dir.h"

namespace {

const std::string kDriver = std::string(ZX_TEST_BIN_DIR) + "/zantrix_app_driver";

std::string RunDriver(const std::string& work, const std::string& args) {
  std::string command = "cd " + work + " && HOME=" + work + " " + kDriver + " " + args + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "popen failed";
  std::string out;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  pclose(pipe);
  return out;
}

TEST(AppPages, BuiltInCardManagersGetPagesTabsAndTheMainToolBar) {
  zantrix::test::TempDir dir;
  const std::string exe = dir.MakeDir("exe"), lock = dir.MakeDir("lock");
  const std::string fixtures = ZX_FIXTURE_DIR;
  ASSERT_TRUE(zantrix::test::CopyFile(fixtures + "/FixCardA.dll", exe + "/CardManagers/MgrKolbe.dll"));
  ASSERT_TRUE(zantrix::test::CopyFile(fixtures + "/FixCardB.dll", exe + "/CardManagers/MgrKolbeQC.dll"));
  ASSERT_TRUE(zantrix::test::CopyFile(fixtures + "/FixFilter.dll", exe + "/Filters/FixFilter.dll"));
  ASSERT_TRUE(zantrix::test::CopyFile(fixtures + "/FixPlugIn.dll", exe + "/Plug-Ins/FixPlugIn.dll"));
  std::string out = RunDriver(dir.path(), "--exe-folder " + exe + " --lock-folder " + lock);

  const char* expected[] = {
      "asked: Warning|0|Can't Create(Load) appropriate XML Object.\nAutomatic Load is disabled",
      "window: Zantrix [1, 0, 4, 2]  CardMgrA [2, 1, 0, 7] CardMgrB [3, 0, 0, 1]\n",
      "tab 0: Home\ntab 1: CardMgrA\ntab 2: CardMgrB\n",
      "page 0: empty\npage 1: device tree=over hidden=1\npage 2: device tree=over hidden=1\n",
      "toolbar 3000: 2746 1002 1004 1006 0\n",
      "exit\n",
  };
  for (const char* line : expected) EXPECT_NE(out.find(line), std::string::npos) << line << "\n--- got:\n" << out;
  EXPECT_EQ(out.find("page 3"), std::string::npos) << out;
}

}  // namespace
