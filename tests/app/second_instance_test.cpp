// Two real copies of the program: the second start asks before it runs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "program_version.h"
#include "support/temp_dir.h"

namespace {

const std::string kDriver = std::string(ZX_TEST_BIN_DIR) + "/zantrix_app_driver";
// The line the driver prints for a question, with caption, style and text in one, so a change to
// any of them fails these tests.
const std::string kQuestion =
    "asked: Zantrix|40134|There is already another instance of this application. Do you wish to run anyway?";

// Runs the driver to its end in the folder work (also its $HOME) and returns what it printed.
std::string RunDriver(const std::string& work, const std::string& args) {
  // The shell splits args into single options, so the folder paths in it must hold no spaces.
  std::string command = "cd " + work + " && HOME=" + work + " " + kDriver + " " + args + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "popen failed";
  std::string out;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  pclose(pipe);
  return out;
}

class SecondInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    exe = dir.MakeDir("exe");
    lock = dir.MakeDir("lock");
    // Both copies get the same two folders, which is how the second start can notice the first.
    common = "--exe-folder " + exe + " --lock-folder " + lock;
  }
  void TearDown() override {
    // first is -1 until a copy was started, and kill with -1 would signal every process the user
    // may reach. The wait makes sure that the copy is gone before its folder is deleted.
    if (first > 0) {
      kill(first, SIGKILL);
      waitpid(first, nullptr, 0);
    }
  }
  // Starts a first copy that stays up until the test ends.
  void StartFirstCopy() {
    std::string hold = dir.File("first.up");
    first = fork();
    if (first == 0) {
      freopen("/dev/null", "w", stdout);
      freopen("/dev/null", "w", stderr);
      if (chdir(dir.path().c_str()) != 0) _exit(126);
      execl(kDriver.c_str(), kDriver.c_str(), "--exe-folder", exe.c_str(), "--lock-folder", lock.c_str(),
            "--home-folder", dir.path().c_str(), "--close-after-ms", "600000", "--hold-file", hold.c_str(),
            static_cast<char*>(nullptr));
      // Reached only when execl fails. _exit skips the exit handlers and buffers inherited from
      // the test program.
      _exit(127);
    }
    // Waits at most 1000 times 10 ms, about ten seconds, for the file that shows the window is up.
    for (int i = 0; i < 1000 && !zantrix::test::FileExists(hold); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(zantrix::test::FileExists(hold)) << "the first copy never showed its window";
  }

  zantrix::test::TempDir dir;
  std::string exe, lock, common;
  pid_t first = -1;
};

TEST_F(SecondInstanceTest, FirstStartAsksNothing) {
  // With "no" as the answer, a question asked by mistake would also end the start without a window
  // and fail the second check.
  std::string out = RunDriver(dir.path(), common + " --answer no");
  EXPECT_EQ(out.find(kQuestion), std::string::npos) << out;
  EXPECT_NE(out.find("window: Zantrix " ZX_PROGRAM_VERSION_IN_TITLE " \n"), std::string::npos) << out;
}

TEST_F(SecondInstanceTest, NoEndsTheSecondStartWithoutAnyWindow) {
  StartFirstCopy();
  std::string out = RunDriver(dir.path(), common + " --answer no");
  EXPECT_NE(out.find(kQuestion), std::string::npos) << out;
  EXPECT_EQ(out.find("window:"), std::string::npos) << out;
  EXPECT_NE(out.find("exit"), std::string::npos) << out;
}

TEST_F(SecondInstanceTest, YesRunsAFullSecondCopy) {
  StartFirstCopy();
  std::string out = RunDriver(dir.path(), common + " --answer yes");
  EXPECT_NE(out.find(kQuestion), std::string::npos) << out;
  EXPECT_NE(out.find("window: Zantrix " ZX_PROGRAM_VERSION_IN_TITLE " \n"), std::string::npos) << out;
  // The first copy still runs, and still counts: another start is asked again.
  std::string again = RunDriver(dir.path(), common + " --answer no");
  // The copy answered with "yes" has ended by now, since RunDriver waits for it, so its end must
  // not wipe out the sign of the first.
  EXPECT_NE(again.find(kQuestion), std::string::npos) << again;
}

}  // namespace
