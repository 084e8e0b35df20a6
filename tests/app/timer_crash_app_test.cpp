// Whole starts of the program with an extension whose first timer tick takes the process
// down or never returns: the next start names the module and the call, and leaving it out
// lets the program start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ostream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

using zantrix::test::CopyFile;
using zantrix::test::TempDir;

const std::string kDriver = std::string(ZX_TEST_BIN_DIR) + "/zantrix_app_driver";

struct ChildRun {
  std::string out;  // stdout and stderr together
  int status = -1;
  bool killed = false;  // killed by us once the output showed the awaited line
  bool exitedWith(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
};

// Runs the driver in folder with args. Once the output holds killAt (if given) the child is
// killed, as a user ends a program that hangs. A child that neither ends nor shows it is
// ended by its alarm, so the test fails instead of hanging.
ChildRun RunDriver(const std::string& folder, std::vector<std::string> args, const std::string& killAt = "") {
  ChildRun run;
  int out[2];
  if (pipe(out) != 0) return run;
  pid_t pid = fork();
  if (pid < 0) return run;
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(out[1], STDERR_FILENO);
    close(out[0]);
    close(out[1]);
    if (chdir(folder.c_str()) != 0) _exit(126);
    setenv("HOME", folder.c_str(), 1);
    args.insert(args.begin(), kDriver);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    alarm(120);  // carried over exec
    execv(kDriver.c_str(), argv.data());
    _exit(127);
  }
  close(out[1]);
  char buffer[4096];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
    if (n <= 0) continue;
    run.out.append(buffer, static_cast<size_t>(n));
    if (!run.killed && !killAt.empty() && run.out.find(killAt) != std::string::npos) {
      kill(pid, SIGKILL);
      run.killed = true;
    }
  }
  close(out[0]);
  while (waitpid(pid, &run.status, 0) < 0 && errno == EINTR) {
  }
  return run;
}

// The kernel may let go of a dead process's record lock a moment after the process is
// reaped (its mapping of the file goes last); a start in that moment runs unguarded.
void WaitTillTheRecordIsFree(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  close(fd);
}

// Who starts the timer (a card manager on its page, or a plug-in on a fixture card's page),
// where (Init or Run) and how its tick stops the process.
struct Row {
  bool plugIn;
  bool inRun;
  const char* how;  // segv, abort, loop, exit
};
std::string RowName(const Row& r) {
  return std::string(r.plugIn ? "PlugIn" : "CardManager") + (r.inRun ? "InRun_" : "InInit_") + r.how;
}
void PrintTo(const Row& r, std::ostream* os) { *os << RowName(r); }

std::vector<Row> AllRows() {
  std::vector<Row> rows;
  for (bool plugIn : {false, true})
    for (bool inRun : {false, true})
      for (const char* how : {"segv", "abort", "loop", "exit"}) rows.push_back({plugIn, inRun, how});
  return rows;
}

class TimerCrashAppTest : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
    const Row& row = GetParam();
    exe = dir.MakeDir("exe");
    state = dir.File("state");
    const std::string stopper = std::string(ZX_TIMER_STOPPER_DIR) + "/TimerStop_" + (row.plugIn ? "plugin" : "card") +
                                "_" + (row.inRun ? "run" : "init") + "_" + row.how + ".dll";
    // A built-in entry's name, so that the card manager gets a page without a model file.
    if (row.plugIn) {
      where = "Plug-Ins/TimerStop.dll";
      ASSERT_TRUE(CopyFile(std::string(ZX_FIXTURE_DIR) + "/FixCardA.dll", exe + "/CardManagers/MgrKolbe.dll"));
    } else {
      where = "CardManagers/MgrKolbe.dll";
    }
    ASSERT_TRUE(CopyFile(stopper, exe + "/" + where)) << stopper;
  }
  std::vector<std::string> Args(const char* answer) const {
    return {"--exe-folder",         exe,    "--lock-folder", dir.path(), "--state-folder", state,
            "--call-time-limit-ms", "1500", "--answer",      answer};
  }

  TempDir dir;
  std::string exe, state, where;
};

// The watchdog's line about a call that does not return; the run is killed when it comes.
constexpr const char* kStuck = " has been running ";

TEST_P(TimerCrashAppTest, TheNextStartNamesTheModuleAndOnTimer) {
  const Row& row = GetParam();
  const bool loops = std::string(row.how) == "loop";

  // 1. The tick stops the run. The window stays until it comes; Capture runs the page.
  std::vector<std::string> first = Args("no");
  first.push_back("--steps");
  first.push_back(row.inRun ? "click:2746,wait:100000" : "wait:100000");
  ChildRun stopped = RunDriver(dir.path(), first, kStuck);
  EXPECT_EQ(stopped.out.find("\nexit\n"), std::string::npos) << "the run ended normally:\n" << stopped.out;
  if (loops) {
    EXPECT_NE(stopped.out.find("zantrix: " + where + " has been running OnTimer for"), std::string::npos)
        << stopped.out;
  } else {
    EXPECT_FALSE(stopped.killed) << stopped.out;
  }
  if (std::string(row.how) == "exit") {
    // 3 as the module says, unless the leak check of a sanitizer build has its say at exit.
    EXPECT_TRUE(WIFEXITED(stopped.status) && WEXITSTATUS(stopped.status) != 0) << stopped.out;
  }
  WaitTillTheRecordIsFree(state + "/calls");

  // 2. The next start asks about that module and that call; yes leaves it out.
  ChildRun next = RunDriver(dir.path(), Args("yes"), kStuck);
  EXPECT_NE(next.out.find("asked: Zantrix|40034|Zantrix stopped while " + where +
                          " was running OnTimer. Start without this module?"),
            std::string::npos)
      << next.out;
  EXPECT_NE(next.out.find("zantrix: skipped " + where + ": left out: the program stopped while it was running OnTimer"),
            std::string::npos)
      << next.out;
  EXPECT_NE(next.out.find("window: "), std::string::npos) << next.out;
  EXPECT_TRUE(next.exitedWith(0)) << next.out;
}

INSTANTIATE_TEST_SUITE_P(EveryStarterAndWayToStop, TimerCrashAppTest, ::testing::ValuesIn(AllRows()),
                         [](const auto& info) { return RowName(info.param); });

}  // namespace
