// A filter built against the SDK 1.1 headers in the program, beside our 1.2 demo card: it
// takes the frames through NextFrame, NewestFrame and ReleaseFrame, and every call it makes
// gets the answer the 1.1 header gives it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/shell_run.h"
#include "support/temp_dir.h"

namespace {

using zantrix::test::CopyFile;
using zantrix::test::ReadFile;
using zantrix::test::Shell;
using zantrix::test::ShellRun;
using zantrix::test::TempDir;

const std::string kDriver = std::string(ZX_TEST_BIN_DIR) + "/zantrix_app_driver";

TEST(Sdk11InTheProgram, A11FilterTakesTheDemoCardsFramesWithTheDocumentedAnswers) {
  TempDir dir;
  const std::string exe = dir.MakeDir("exe");
  dir.MakeDir("exe/CardManagers");
  dir.MakeDir("exe/Filters");
  ASSERT_TRUE(CopyFile(std::string(ZX_BIN_DIR) + "/CardManagers/MgrKolbe.dll", exe + "/CardManagers/MgrKolbe.dll"));
  ASSERT_TRUE(CopyFile(std::string(ZX_FIXTURE_DIR) + "/C11Filter.dll", exe + "/Filters/C11Filter.dll"));
  dir.Write("Zantrix.xml",
            "<?xml version=\"1.0\"?>\n<Root>\n"
            "\t<Setting Name=\"LogFolder\" Type=\"3\" Length=\"0\" Data=\"Zantrix_Log\" />\n"
            "\t<Setting Name=\"LogEnable\" Type=\"1\" Length=\"0\" Data=\"1\" />\n"
            "\t<Setting Name=\"LogLevel\" Type=\"1\" Length=\"0\" Data=\"7\" />\n</Root>\n");
  const std::string taken = dir.File("taken");
  // The card's page is tab 1; Capture runs until the filter has made its file, then the window
  // closes with capture on, which halts the page.
  ShellRun run = Shell("cd " + dir.path() + " && HOME=" + dir.path() + " ZXC_TAKEN_FILE=" + taken +
                       " timeout -s KILL 120 " + kDriver + " --exe-folder " + exe + " --lock-folder " + dir.path() +
                       " --state-folder " + dir.File("state") + " --steps tab:1,click:2746,wait-file:" + taken);
  EXPECT_EQ(run.code(), 0) << run.status << run.out;
  std::string log;
  if (std::filesystem::is_directory(dir.File("Zantrix_Log")))
    for (const auto& entry : std::filesystem::directory_iterator(dir.File("Zantrix_Log")))
      log += ReadFile(entry.path().string());
  EXPECT_TRUE(std::filesystem::exists(taken)) << "it took frames and finished its checks\n" << log;
  EXPECT_EQ(log.find(", not 0x"), std::string::npos) << "a call answered otherwise\n" << log;
  EXPECT_NE(log.find("call(s) answered as documented, 0 not"), std::string::npos) << log;
}

}  // namespace
