// Whole starts of the program with a card manager that takes the process down in its
// information call: the next start names the file and offers to leave it out, the answer
// lasts, and a new file is tried again.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

#include "program_version.h"
#include "support/as_nobody.h"
#include "support/shell_run.h"
#include "support/temp_dir.h"

namespace {

using zantrix::test::CopyFile;
using zantrix::test::ReadFile;
using zantrix::test::Shell;
using zantrix::test::ShellRun;
using zantrix::test::TempDir;

const std::string kDriver = std::string(ZX_TEST_BIN_DIR) + "/zantrix_app_driver";
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// The driver's line for a main window that was shown.
bool ShowedWindow(const ShellRun& run) { return run.out.find("window: ") != std::string::npos; }

class CrashGuardAppTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    exe = dir.MakeDir("exe");
    dir.MakeDir("exe/CardManagers");
    state = dir.File("xdg/zantrix");
    crash = exe + "/CardManagers/Crash.dll";
    ASSERT_TRUE(CopyFile(std::string(ZX_FIXTURE_DIR) + "/FixCardA.dll", exe + "/CardManagers/FixCardA.dll"));
    ASSERT_TRUE(CopyFile(std::string(ZX_STOPPER_DIR) + "/Stop_" + GetParam() + ".dll", crash));
  }
  ShellRun Start(const std::string& answer) {
    // A deadline of its own, so that a start that hangs fails the test instead.
    return Shell("cd " + dir.path() + " && HOME=" + dir.path() + " timeout -s KILL 60 " + kDriver + " --exe-folder " +
                 exe + " --lock-folder " + dir.path() + " --state-folder " + state +
                 " --call-time-limit-ms 1500 --answer " + answer);
  }
  ShellRun Inspect() {
    return Shell("cd " + dir.path() + " && HOME=" + dir.path() + " XDG_STATE_HOME=" + dir.File("xdg") + " " +
                 ZX_ZANTRIX_EXE + " --inspect --layout " + exe);
  }

  TempDir dir;
  std::string exe, state, crash;
  const std::string question =
      "asked: Zantrix|40034|Zantrix stopped while CardManagers/Crash.dll was running GetZantrixExtDllInfo. "
      "Start without this module?";
};

TEST_P(CrashGuardAppTest, TheNextStartOffersToLeaveTheModuleOutUntilItChanges) {
  // 1. The module takes the start down (or the watchdog ends a start it holds up).
  ShellRun first = Start("no");
  EXPECT_FALSE(ShowedWindow(first)) << first.out;
  if (std::string(GetParam()) == "loop") {
    EXPECT_EQ(first.code(), 124) << first.out;
    EXPECT_NE(first.out.find("zantrix: CardManagers/Crash.dll has been running GetZantrixExtDllInfo for"),
              std::string::npos)
        << first.out;
  }

  // The inspection says what the next start will ask, and writes nothing.
  ShellRun inspect = Inspect();
  EXPECT_NE(inspect.out.find("stopped while CardManagers/Crash.dll was running GetZantrixExtDllInfo"),
            std::string::npos)
      << inspect.out;

  // 2. Yes: the start goes on without it, and says so.
  ShellRun second = Start("yes");
  EXPECT_NE(second.out.find(question), std::string::npos) << second.out;
  ASSERT_TRUE(ShowedWindow(second)) << second.out;
  EXPECT_NE(second.out.find("window: Zantrix " ZX_PROGRAM_VERSION_IN_TITLE "  CardMgrA"), std::string::npos)
      << second.out;
  EXPECT_NE(second.out.find("zantrix: skipped CardManagers/Crash.dll: left out: the program stopped while it was "
                            "running GetZantrixExtDllInfo"),
            std::string::npos)
      << second.out;
  EXPECT_EQ(second.code(), 0);

  // 3. The answer lasts: nothing is asked, the module stays out, --inspect lists it.
  ShellRun third = Start("no");
  EXPECT_EQ(third.out.find("asked: Zantrix|40034"), std::string::npos) << third.out;
  ASSERT_TRUE(ShowedWindow(third)) << third.out;
  EXPECT_NE(third.out.find("zantrix: skipped CardManagers/Crash.dll: left out"), std::string::npos) << third.out;
  inspect = Inspect();
  EXPECT_NE(inspect.out.find("left out: the program stopped while it was running GetZantrixExtDllInfo"),
            std::string::npos)
      << inspect.out;

  // 4. A good module under the same name is tried again, and the list forgets the old one.
  ASSERT_TRUE(CopyFile(std::string(ZX_FIXTURE_DIR) + "/FixCardB.dll", crash));
  ShellRun fourth = Start("no");
  EXPECT_EQ(fourth.out.find("asked: Zantrix|40034"), std::string::npos) << fourth.out;
  EXPECT_NE(fourth.out.find("CardMgrB"), std::string::npos) << fourth.out;
  EXPECT_EQ(fourth.out.find("skipped CardManagers/Crash.dll"), std::string::npos) << fourth.out;
  EXPECT_EQ(ReadFile(state + "/skipped-modules").find("Crash.dll"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(EveryWayToStop, CrashGuardAppTest, ::testing::Values("segv", "abort", "loop", "exit"),
                         [](const auto& info) { return std::string(info.param); });

// A card manager with a page (the built-in entry's file name) that stops the program where no
// call of the host runs, or in a Halt at close: where it stops × how. The next start names
// the module, in the question, on stderr and in the log file, and Yes leaves it out.
struct OwnCodeRow {
  const char* fixture;  // Own_<where>_<how>.dll
  const char* steps;    // what the first start does before it closes
  const char* call;     // the call the question names
  int stop;             // how the first start ends: a signal, or -exit code
};

void PrintTo(const OwnCodeRow& row, std::ostream* os) { *os << row.fixture; }

class CrashGuardOwnCodeTest : public ::testing::TestWithParam<OwnCodeRow> {};

TEST_P(CrashGuardOwnCodeTest, TheNextStartNamesTheModuleWhoseCodeStoppedIt) {
  const OwnCodeRow& row = GetParam();
  TempDir dir;
  const std::string exe = dir.MakeDir("exe");
  dir.MakeDir("exe/CardManagers");
  ASSERT_TRUE(CopyFile(std::string(ZX_STOPPER_DIR) + "/" + row.fixture, exe + "/CardManagers/MgrKolbe.dll"));
  dir.Write("Zantrix.xml",
            "<?xml version=\"1.0\"?>\n<Root>\n"
            "\t<Setting Name=\"LogFolder\" Type=\"3\" Length=\"0\" Data=\"Zantrix_Log\" />\n"
            "\t<Setting Name=\"LogEnable\" Type=\"1\" Length=\"0\" Data=\"1\" />\n"
            "\t<Setting Name=\"LogLevel\" Type=\"1\" Length=\"0\" Data=\"7\" />\n</Root>\n");
  // In a sanitizer build the leak check that an exit() runs at its end, on the module's
  // thread, and the report of the fault its handlers cause on the window thread wait for
  // each other until the deadline: an exit that ends the program has no leaks to tell.
  const bool exits = std::string(row.fixture).ends_with("_exit.dll");
  auto start = [&](const char* answer, const char* steps) {
    return Shell("cd " + dir.path() + " && HOME=" + dir.path() + (exits ? " ASAN_OPTIONS=detect_leaks=0" : "") +
                 " timeout -s KILL 60 " + kDriver + " --exe-folder " + exe + " --lock-folder " + dir.path() +
                 " --state-folder " + dir.File("xdg/zantrix") + " --call-time-limit-ms 1500 --answer " + answer +
                 " --steps " + steps);
  };
  const std::string where = "CardManagers/MgrKolbe.dll was running " + std::string(row.call);

  ShellRun first = start("no", row.steps);
  ASSERT_NE(first.out.find("window: Zantrix " ZX_PROGRAM_VERSION_IN_TITLE "  OwnCard"), std::string::npos) << first.out;
  // A signal reaches the test through timeout and the shell: as the signal or as 128 + it;
  // in a sanitizer build its report ends the process with 1 once the guard has noted it.
  if (row.stop > 0)
    EXPECT_TRUE((WIFSIGNALED(first.status) && WTERMSIG(first.status) == row.stop) || first.code() == 128 + row.stop ||
                (kSanitized && first.code() == 1))
        << first.status << first.out;
  else if (row.stop < 0)
    EXPECT_EQ(first.code(), -row.stop) << first.out;
  else
    EXPECT_NE(first.code(), 0) << first.out;

  ShellRun inspect = Shell("cd " + dir.path() + " && HOME=" + dir.path() + " XDG_STATE_HOME=" + dir.File("xdg") + " " +
                           ZX_ZANTRIX_EXE + " --inspect --layout " + exe);
  EXPECT_NE(inspect.out.find("stopped while " + where), std::string::npos) << inspect.out;

  ShellRun second = start("yes", "log:up");
  EXPECT_NE(second.out.find("asked: Zantrix|40034|Zantrix stopped while " + where + ". Start without this module?"),
            std::string::npos)
      << second.out;
  EXPECT_NE(second.out.find("zantrix: skipped CardManagers/MgrKolbe.dll: left out: the program stopped while it "
                            "was running " +
                            std::string(row.call)),
            std::string::npos)
      << second.out;
  EXPECT_EQ(second.code(), 0) << second.out;
  std::string log;
  for (const auto& entry : std::filesystem::directory_iterator(dir.File("Zantrix_Log")))
    log += ReadFile(entry.path().string());
  EXPECT_NE(log.find("] the last run stopped while " + where + "; it is left out until the file changes\r\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("] skipped CardManagers/MgrKolbe.dll: left out: the program stopped while it was "
                     "running " +
                     std::string(row.call) + "; it is tried again once the file changes\r\n"),
            std::string::npos)
      << log;
}

// click:2746 presses Capture, so that the card runs (and is halted at close).
INSTANTIATE_TEST_SUITE_P(WhereAndHow, CrashGuardOwnCodeTest,
                         ::testing::Values(OwnCodeRow{"Own_thread_segv.dll", "click:2746", "its own code", SIGSEGV},
                                           OwnCodeRow{"Own_thread_abort.dll", "click:2746", "its own code", SIGABRT},
                                           // exit() on its thread while the window runs: the exit's own handlers may
                                           // take the program down on the way, so only "not a clean end" is sure.
                                           OwnCodeRow{"Own_thread_exit.dll", "click:2746", "its own code", 0},
                                           OwnCodeRow{"Own_dtor_segv.dll", "log:up", "its own code", SIGSEGV},
                                           OwnCodeRow{"Own_dtor_abort.dll", "log:up", "its own code", SIGABRT},
                                           OwnCodeRow{"Own_dtor_loop.dll", "log:up", "its own code", -124},
                                           OwnCodeRow{"Own_halt_loop.dll", "click:2746", "Halt", -124}),
                         [](const auto& info) {
                           std::string name = info.param.fixture;
                           return name.substr(4, name.size() - 8);
                         });

// A module that starts a thread in its information call and refuses: it stays loaded, so its
// thread runs on, and the start and the close go as without it.
TEST(CrashGuardAppNoTest, TheThreadOfARefusedModuleRunsOnAndTheProgramEndsNormally) {
  TempDir dir;
  const std::string exe = dir.MakeDir("exe");
  dir.MakeDir("exe/CardManagers");
  ASSERT_TRUE(CopyFile(std::string(ZX_STOPPER_DIR) + "/Own_refuse_loop.dll", exe + "/CardManagers/MgrKolbe.dll"));
  ASSERT_TRUE(CopyFile(std::string(ZX_FIXTURE_DIR) + "/FixCardA.dll", exe + "/CardManagers/MgrKolbeQC.dll"));
  for (int i = 0; i < 2; ++i) {
    ShellRun run = Shell("cd " + dir.path() + " && HOME=" + dir.path() + " timeout -s KILL 60 " + kDriver +
                         " --exe-folder " + exe + " --lock-folder " + dir.path() + " --state-folder " +
                         dir.File("state") + " --steps tab:1,log:shown");
    EXPECT_EQ(run.code(), 0) << run.out;
    EXPECT_NE(run.out.find("window: Zantrix " ZX_PROGRAM_VERSION_IN_TITLE "  CardMgrA"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("zantrix: skipped CardManagers/MgrKolbe.dll: refused by its GetZantrixExtDllInfo (it "
                           "answered 0); it stays loaded, unused, as its information call ran"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("asked: Zantrix|40034"), std::string::npos) << run.out;
  }
}

// On a real X display (Xvfb): a card manager whose Init closes every descriptor from 3 up
// takes the X connection with it. The program names it and ends at once, instead of hanging
// in the exit handlers of the window system's libraries and blaming whoever runs next.
TEST(CrashGuardAppNoTest, AModuleThatClosesTheDisplayConnectionIsNamedAndTheProgramEnds) {
  ASSERT_EQ(Shell("command -v xvfb-run").code(), 0) << "xvfb-run is missing (scripts/install-deps.sh installs it)";
  TempDir dir;
  const std::string exe = dir.MakeDir("exe");
  dir.MakeDir("exe/CardManagers");
  ASSERT_TRUE(CopyFile(ZX_ZANTRIX_EXE, exe + "/zantrix"));
  chmod((exe + "/zantrix").c_str(), 0755);
  ASSERT_TRUE(CopyFile(std::string(ZX_STOPPER_DIR) + "/Own_fds_loop.dll", exe + "/CardManagers/MgrKolbe.dll"));
  // With the demo's settings and model file nothing is asked before the pages are set up.
  for (const char* file : {"Zantrix.xml", "ModelsNew.xml"})
    ASSERT_TRUE(CopyFile(std::string(ZX_SOURCE_DIR) + "/extensions/demo/layout/" + file, dir.File(file)));
  // A runtime folder of its own: the instance lock of any other copy running on the machine
  // would otherwise hold this start at its "already running" question.
  const std::string runtime = dir.MakeDir("run");
  chmod(runtime.c_str(), 0700);
  const std::string env = "cd " + dir.path() + " && HOME=" + dir.path() + " XDG_STATE_HOME=" + dir.File("xdg") +
                          " XDG_RUNTIME_DIR=" + runtime + " ";

  // The test's own environment asks for the offscreen platform: this start is to use X.
  // xvfb-run's own status can stand for its clean-up: the program's is printed instead.
  ShellRun first = Shell(env + "env -u QT_QPA_PLATFORM xvfb-run -a sh -c 'timeout -s KILL 60 " + exe +
                         "/zantrix; echo \"program status $?\"'");
  EXPECT_NE(first.out.find("program status 1\n"), std::string::npos) << first.out;
  EXPECT_NE(first.out.find("zantrix: the connection to the display was closed while " + exe +
                           "/CardManagers/MgrKolbe.dll was running Init; the program ends"),
            std::string::npos)
      << first.out;

  ShellRun second = Shell(env + "timeout -s KILL 60 " + kDriver + " --exe-folder " + exe + " --lock-folder " +
                          dir.path() + " --state-folder " + dir.File("xdg/zantrix") + " --answer yes");
  EXPECT_NE(second.out.find("asked: Zantrix|40034|Zantrix stopped while CardManagers/MgrKolbe.dll was running "
                            "Init. Start without this module?"),
            std::string::npos)
      << second.out;
  EXPECT_NE(second.out.find("zantrix: skipped CardManagers/MgrKolbe.dll: left out"), std::string::npos) << second.out;
  EXPECT_EQ(second.code(), 0) << second.out;
}

// The program as shipped, whose own exit() has its crash guard take the note first: a
// card manager's thread calls exit() while an exit handler registered after the guard's own
// ends the process before the guard's handler would run. The module is named all the same.
TEST(CrashGuardAppNoTest, AnExitFromAModulesThreadIsNamedBeforeAnyExitHandlerRuns) {
  TempDir dir;
  const std::string exe = dir.MakeDir("exe");
  dir.MakeDir("exe/CardManagers");
  ASSERT_TRUE(CopyFile(ZX_ZANTRIX_EXE, exe + "/zantrix"));
  chmod((exe + "/zantrix").c_str(), 0755);
  ASSERT_TRUE(CopyFile(std::string(ZX_STOPPER_DIR) + "/Own_init_exit.dll", exe + "/CardManagers/MgrKolbe.dll"));
  // With the demo's settings and model file nothing is asked before the pages are set up.
  for (const char* file : {"Zantrix.xml", "ModelsNew.xml"})
    ASSERT_TRUE(CopyFile(std::string(ZX_SOURCE_DIR) + "/extensions/demo/layout/" + file, dir.File(file)));
  const std::string runtime = dir.MakeDir("run");
  chmod(runtime.c_str(), 0700);
  const std::string env = "cd " + dir.path() + " && HOME=" + dir.path() + " XDG_STATE_HOME=" + dir.File("xdg") +
                          " XDG_RUNTIME_DIR=" + runtime + " ";

  ShellRun first = Shell(env + "timeout -s KILL 60 " + exe + "/zantrix -platform offscreen");
  EXPECT_EQ(first.code(), 3) << first.status << first.out;
  ShellRun inspect = Shell(env + exe + "/zantrix --inspect");
  EXPECT_NE(inspect.out.find("stopped while CardManagers/MgrKolbe.dll was running its own code"), std::string::npos)
      << inspect.out;
}

TEST(CrashGuardAppNoTest, NoKeepsTheModuleAndTheStartStopsAgainAndAsksAgain) {
  TempDir dir;
  std::string exe = dir.MakeDir("exe");
  dir.MakeDir("exe/CardManagers");
  ASSERT_TRUE(CopyFile(std::string(ZX_STOPPER_DIR) + "/Stop_segv.dll", exe + "/CardManagers/Crash.dll"));
  auto start = [&](const char* answer) {
    return Shell("cd " + dir.path() + " && HOME=" + dir.path() + " timeout -s KILL 60 " + kDriver + " --exe-folder " +
                 exe + " --lock-folder " + dir.path() + " --state-folder " + dir.File("state") + " --answer " + answer);
  };
  start("no");
  for (int i = 0; i < 2; ++i) {
    ShellRun again = start("no");
    EXPECT_FALSE(ShowedWindow(again)) << again.out;
    EXPECT_NE(again.out.find("Zantrix stopped while CardManagers/Crash.dll"), std::string::npos) << again.out;
  }
}

TEST(CrashGuardAppNoTest, AnUnusableStateFolderRunsUnguardedAndSaysSo) {
  TempDir dir;
  std::string exe = dir.MakeDir("exe");
  ASSERT_TRUE(CopyFile(std::string(ZX_FIXTURE_DIR) + "/FixCardA.dll", dir.MakeDir("exe/CardManagers") + "/A.dll"));
  dir.Write("file", "a file where the folder would be");
  ShellRun run =
      Shell("cd " + dir.path() + " && HOME=" + dir.path() + " timeout -s KILL 60 " + kDriver + " --exe-folder " + exe +
            " --lock-folder " + dir.path() + " --state-folder " + dir.File("file") + "/zantrix");
  EXPECT_NE(run.out.find("zantrix: no crash guard: cannot make the state folder"), std::string::npos) << run.out;
  EXPECT_TRUE(ShowedWindow(run)) << run.out;
}

// State folders a user cannot use, seen by that user (as root every check would pass): the
// program starts without the guard, or without a skip list, says which, and changes nothing
// that belongs to another user.
TEST(CrashGuardAppNoTest, StateFilesTheUserMayNotUseAreLeftAsTheyAre) {
  if (!zantrix::test::CanRunAsNobody()) {
    ADD_FAILURE() << "the permission cases need root to start a child as nobody";
    return;
  }
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  struct Case {
    const char* name;
    const char* expected;  // on the output
    bool folderIsTheirs;   // the state folder belongs to the user; else to root, 0755
    const char* rootFile;  // a file in it that belongs to root, 0600
  };
  const Case cases[] = {
      {"folder of another user", "no crash guard: cannot make the state folder", false, nullptr},
      {"record of another user", "no crash guard: ", true, "calls"},
      {"skip list of another user", "cannot read ", true, "skipped-modules"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zantrix::test::NobodyDir dir;
    const std::string driver = dir.Copy(kDriver);
    const std::string libraries = dir.FixtureLibraryPath();
    ASSERT_FALSE(driver.empty() || libraries.empty());
    std::string exe = dir.MakeDir("exe");
    ASSERT_TRUE(CopyFile(std::string(ZX_FIXTURE_DIR) + "/FixCardA.dll", dir.MakeDir("exe/CardManagers") + "/A.dll"));
    std::string home = dir.MakeDir("home");
    ASSERT_EQ(chown(home.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    std::string parent = dir.MakeDir("state");
    std::string state = parent + "/zantrix";
    std::string planted;
    if (c.folderIsTheirs) {
      dir.MakeDir("state/zantrix");
      ASSERT_EQ(chown(state.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
      chmod(state.c_str(), 0700);
      planted = dir.Write("state/zantrix/" + std::string(c.rootFile), "root's own bytes\n");
      chmod(planted.c_str(), 0600);
    }
    zantrix::test::ChildRun run = zantrix::test::RunAsNobody(
        {"/bin/sh", "-c",
         "cd " + home + " && HOME=" + home + " " + libraries + " " + driver + " --exe-folder " + exe +
             " --lock-folder " + home + " --state-folder " + state + " --answer yes 2>&1"},
        60);
    EXPECT_TRUE(run.exited) << run.output;
    EXPECT_NE(run.output.find(c.expected), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("window: "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("CardMgrA"), std::string::npos) << run.output;
    if (!planted.empty()) {
      struct stat st {};
      ASSERT_EQ(stat(planted.c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, 0u);
      EXPECT_EQ(ReadFile(planted), "root's own bytes\n");
    } else {
      EXPECT_FALSE(zantrix::test::FileExists(state));
    }
  }
}

}  // namespace
