// Every quit request ends the whole program through its close path, at idle and during a
// halt that a card manager holds: the halt is waited for, the pages end (their extensions are
// released), the settings file is saved and the status is 0. Each row runs the program in a
// process of its own, over the built-in card manager name with a card that holds its Halt
// until the row lets it go.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/prompts.h"
#include "support/temp_dir.h"

namespace {

using zantrix::test::FileExists;

const std::string kDriver = std::string(ZX_TEST_BIN_DIR) + "/zantrix_app_driver";

// Waits for a file the other process makes; false after a minute.
bool WaitForFile(const std::string& path) {
  for (int i = 0; i < 6000; ++i) {
    if (FileExists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class QuitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    exe = dir.MakeDir("exe");
    dir.MakeDir("exe/CardManagers");
    dir.MakeDir("exe/Filters");
    dir.MakeDir("exe/Plug-Ins");
    ASSERT_TRUE(zantrix::test::CopyFile(std::string(ZX_FIXTURE_DIR) + "/HoldHalt.dll",
                                        dir.File("exe/CardManagers/MgrKolbe.dll")));
    work = dir.MakeDir("work");
    hold = dir.MakeDir("hold");
  }
  void TearDown() override {
    if (child > 0) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
  }
  // Starts the program; it never closes its window by itself. Its output goes to out.txt.
  // With shownPrompts its questions are real message boxes that nobody answers, and the start
  // is waited for until the first is up.
  void Start(const std::string& steps, bool shownPrompts = false) {
    const std::string up = dir.File("up"), out = dir.File("out.txt"), err = dir.File("err.txt");
    const std::string asked = up + ".asked";
    std::remove(up.c_str());
    std::remove(asked.c_str());
    child = fork();
    if (child == 0) {
      if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) _exit(125);
      if (chdir(work.c_str()) != 0) _exit(126);
      // A program that never ends is killed in the end (the alarm outlives the exec), so that
      // the test fails instead of waiting for it for ever.
      alarm(300);
      setenv("ZXF_HOLD_DIR", hold.c_str(), 1);
      setenv("HOME", work.c_str(), 1);
      std::vector<const char*> args = {kDriver.c_str(),    "--exe-folder", exe.c_str(),   "--lock-folder", work.c_str(),
                                       "--close-after-ms", "600000",       "--hold-file", up.c_str()};
      if (shownPrompts) {
        args.push_back("--answer");
        args.push_back("shown");
      }
      if (!steps.empty()) {
        args.push_back("--steps");
        args.push_back(steps.c_str());
      }
      args.push_back(nullptr);
      execv(kDriver.c_str(), const_cast<char* const*>(args.data()));
      _exit(127);
    }
    if (shownPrompts) {
      ASSERT_TRUE(WaitForFile(asked)) << "no question came up";
    } else {
      ASSERT_TRUE(WaitForFile(up)) << "the window never came up";
    }
  }
  // Waits for the program to end; its exit status, or -1 when a signal ended it.
  int Finish() {
    int status = 0;
    pid_t pid = child;
    child = -1;
    if (waitpid(pid, &status, 0) != pid) return -2;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (code != 0) ADD_FAILURE() << "the program's stderr:\n" << zantrix::test::ReadFile(dir.File("err.txt"));
    return code;
  }
  // What the close path leaves: the page released its card manager, the settings were saved,
  // the program reached its end.
  void ExpectEndedThroughTheClosePath() {
    EXPECT_TRUE(FileExists(hold + "/released")) << "the page never released its card manager";
    EXPECT_TRUE(FileExists(work + "/Zantrix.xml")) << "the settings were not saved";
    EXPECT_NE(zantrix::test::ReadFile(dir.File("out.txt")).find("\nexit\n"), std::string::npos);
  }

  zantrix::test::TempDir dir;
  std::string exe, work, hold;
  pid_t child = -1;
};

// Capture on and off on the card's page: the second click runs the halt, which the card holds.
const char* kHalt = "tab:1,click:2746,click:2746";

TEST_F(QuitTest, QtsOwnQuitRequestsCloseTheWindowAtIdleAndAfterAHalt) {
  struct Row {
    const char* why;
    std::string steps;
    bool halted;
  };
  const Row rows[] = {
      // The first step runs as the window is shown, before the loop runs: quit() asks the
      // loop, and a loop that starts drops the Quit events posted before it, so both come a
      // turn later.
      {"QCoreApplication::quit() at idle", "wait:0,quit", false},
      {"a Quit event at idle", "wait:0,post-quit", false},
      {"QCoreApplication::quit() during a held halt", "quit-when-halting:" + hold + "," + kHalt, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    for (const char* f : {"/released", "/halt-started", "/halt-release"}) std::remove((hold + f).c_str());
    std::remove((work + "/Zantrix.xml").c_str());
    Start(r.steps);
    EXPECT_EQ(Finish(), 0);
    ExpectEndedThroughTheClosePath();
    EXPECT_EQ(FileExists(hold + "/halt-started"), r.halted);
    if (r.halted) {
      EXPECT_NE(zantrix::test::ReadFile(dir.File("out.txt")).find("step: quit during the halt"), std::string::npos);
    }
  }
}

TEST_F(QuitTest, SignalsFromOutsideEndTheProgramThroughItsClosePath) {
  struct Row {
    int signal;
    bool duringHalt;
  };
  const Row rows[] = {{SIGTERM, false}, {SIGINT, false}, {SIGHUP, false}, {SIGTERM, true}, {SIGINT, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(strsignal(r.signal)) + (r.duringHalt ? " during a held halt" : " at idle"));
    for (const char* f : {"/released", "/halt-started", "/halt-release"}) std::remove((hold + f).c_str());
    std::remove((work + "/Zantrix.xml").c_str());
    Start(r.duringHalt ? kHalt : "");
    if (r.duringHalt) {
      ASSERT_TRUE(WaitForFile(hold + "/halt-started"));
    }
    ASSERT_EQ(kill(child, r.signal), 0);
    if (r.duringHalt) {
      // The request is in before the halt ends; the program must still wait for the halt.
      std::this_thread::yield();
      EXPECT_FALSE(FileExists(hold + "/released")) << "ended while the halt was still running";
      if (std::FILE* f = std::fopen((hold + "/halt-release").c_str(), "w")) std::fclose(f);
    }
    EXPECT_EQ(Finish(), 0);
    ExpectEndedThroughTheClosePath();
  }
}

// The start asks about the missing model file in a message box of its own, and nobody is
// there to answer it: a quit request closes the box unanswered (its safe answer), and the
// program goes on to end through its close path instead of waiting on the question.
TEST_F(QuitTest, ASignalWhileAQuestionIsOpenClosesItUnansweredAndEnds) {
  for (int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    for (const char* f : {"/released", "/halt-started", "/halt-release"}) std::remove((hold + f).c_str());
    std::remove((work + "/Zantrix.xml").c_str());
    Start("", true);
    ASSERT_EQ(kill(child, signal), 0);
    EXPECT_EQ(Finish(), 0);
    const std::string out = zantrix::test::ReadFile(dir.File("out.txt"));
    EXPECT_NE(out.find("asked: Warning|"), std::string::npos) << out;
    EXPECT_NE(out.find("answered: " + std::to_string(zantrix::platform::kIdOk) + "\n"), std::string::npos) << out;
    ExpectEndedThroughTheClosePath();
  }
}

}  // namespace
