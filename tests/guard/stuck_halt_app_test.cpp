// Whole starts of the program with a card manager or a plug-in whose Halt never returns, reached
// by Capture off, by Apply or at close. Once the window has closed or a quit request has come,
// whichever halt still runs, the program ends by itself within the call time limit with the
// watchdog's status, and the next start names the module and Halt.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

using zantrix::test::CopyFile;
using zantrix::test::TempDir;
using Clock = std::chrono::steady_clock;

const std::string kDriver = std::string(ZX_TEST_BIN_DIR) + "/zantrix_app_driver";
constexpr int kLimitMs = 1500;
// How long the program may take to end once it is on its way there: the limit and the slack.
constexpr std::chrono::milliseconds kEndWithin{kLimitMs + 5000};

struct ChildRun {
  std::string out;  // stdout and stderr together
  int status = -1;
  bool killed = false;  // had not ended within kEndWithin of the awaited line (or two minutes)
  // From the window's line to the end: the time that went by, and the processor time the
  // child used meanwhile (all its threads).
  std::chrono::milliseconds wallAfterWindow{0}, cpuAfterWindow{0};
  int code() const { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
};

// The processor time process pid has used so far, from /proc; -1 ms when it cannot be read.
std::chrono::milliseconds CpuTimeOf(pid_t pid) {
  std::string stat = zantrix::test::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  // The fields after the command's name, which ends in the last ')': utime and stime are
  // the 12th and 13th of them.
  size_t at = stat.rfind(')');
  if (at == std::string::npos) return std::chrono::milliseconds(-1);
  unsigned long long utime = 0, stime = 0;
  if (std::sscanf(stat.c_str() + at + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2)
    return std::chrono::milliseconds(-1);
  return std::chrono::milliseconds((utime + stime) * 1000 / static_cast<unsigned long long>(sysconf(_SC_CLK_TCK)));
}

// Runs the driver in folder with args. Once the output holds awaited (if given), act runs with
// the child's pid, and the child must end within kEndWithin; one that does not is killed, and
// so is one that has neither shown the line nor ended after two minutes.
ChildRun RunDriver(const std::string& folder, std::vector<std::string> args, const std::string& awaited = "",
                   const std::function<void(pid_t)>& act = {}) {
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
    execv(kDriver.c_str(), argv.data());
    _exit(127);
  }
  close(out[1]);
  bool seen = awaited.empty();
  Clock::time_point deadline = Clock::now() + std::chrono::minutes(2);
  Clock::time_point windowAt{};
  std::chrono::milliseconds cpuAtWindow{-1};
  for (;;) {
    if (!run.killed && Clock::now() >= deadline) {
      kill(pid, SIGKILL);
      run.killed = true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd p{out[0], POLLIN, 0};
    int ready = poll(&p, 1, run.killed ? -1 : static_cast<int>(std::max<int64_t>(left.count(), 0)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) continue;
    char buffer[4096];
    ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    run.out.append(buffer, static_cast<size_t>(n));
    if (cpuAtWindow.count() < 0 && run.out.find("window: ") != std::string::npos) {
      windowAt = Clock::now();
      cpuAtWindow = CpuTimeOf(pid);
    }
    if (!seen && run.out.find(awaited) != std::string::npos) {
      seen = true;
      if (act) act(pid);
      deadline = Clock::now() + kEndWithin;
    }
  }
  close(out[0]);
  rusage used{};
  while (wait4(pid, &run.status, 0, &used) < 0 && errno == EINTR) {
  }
  if (cpuAtWindow.count() >= 0) {
    run.wallAfterWindow = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - windowAt);
    auto ms = [](const timeval& t) { return std::chrono::milliseconds(t.tv_sec * 1000 + t.tv_usec / 1000); };
    run.cpuAfterWindow = ms(used.ru_utime) + ms(used.ru_stime) - cpuAtWindow;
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

std::string Shell(const std::string& command) {
  std::string out;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return out;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  pclose(pipe);
  return out;
}

// How the window goes. The moment is the watchdog's first report of the halt, while the window
// is up, for a halt that Capture off or Apply started; for one at close, the step after
// Capture on.
enum class Ending {
  kCloseButton,   // the window is closed then, as by its close button
  kQuitSignal,    // SIGTERM comes then
  kDriverCloses,  // the driver closes the window once its steps are done
};

struct Row {
  bool plugIn;
  const char* reach;
  const char* steps;
  Ending ending;
};
std::string RowName(const Row& r) { return std::string(r.plugIn ? "PlugIn" : "CardManager") + "_" + r.reach; }
void PrintTo(const Row& r, std::ostream* os) { *os << RowName(r); }

// click:2746 is Capture, click:1002 Apply: Capture off halts the page, and so does Apply while
// it captures.
const Row kRows[] = {
    {false, "CaptureOff", "tab:1,click:2746,click:2746", Ending::kCloseButton},
    {true, "CaptureOff", "tab:1,click:2746,click:2746", Ending::kQuitSignal},
    {false, "Apply", "tab:1,click:2746,click:1002", Ending::kQuitSignal},
    {true, "Apply", "tab:1,click:2746,click:1002", Ending::kCloseButton},
    {false, "Close", "tab:1,click:2746,log:capturing", Ending::kDriverCloses},
    {true, "Close", "tab:1,click:2746,log:capturing", Ending::kQuitSignal},
};

class StuckHaltAppTest : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
    const Row& row = GetParam();
    exe = dir.MakeDir("exe");
    dir.MakeDir("exe/CardManagers");
    dir.MakeDir("exe/Plug-Ins");
    state = dir.File("xdg/zantrix");
    const std::string stuck = std::string(ZX_STOPPER_DIR) + "/StuckHalt_" + (row.plugIn ? "plugin" : "card") + ".dll";
    // A built-in entry's name, so that the card manager gets a page without a model file.
    if (row.plugIn) {
      where = "Plug-Ins/StuckHalt.dll";
      ASSERT_TRUE(CopyFile(std::string(ZX_FIXTURE_DIR) + "/FixCardA.dll", exe + "/CardManagers/MgrKolbe.dll"));
    } else {
      where = "CardManagers/MgrKolbe.dll";
    }
    ASSERT_TRUE(CopyFile(stuck, exe + "/" + where)) << stuck;
  }
  std::vector<std::string> Args(const char* answer) const {
    return {"--exe-folder",   exe,   "--lock-folder",        dir.path(),
            "--state-folder", state, "--call-time-limit-ms", std::to_string(kLimitMs),
            "--answer",       answer};
  }

  TempDir dir;
  std::string exe, state, where;
};

TEST_P(StuckHaltAppTest, TheProgramEndsWithinTheLimitAndTheNextStartNamesTheModuleAndHalt) {
  const Row& row = GetParam();
  const std::string closeFile = dir.File("close-now");

  // 1. The halt runs and never returns; the window goes (or is asked to) while it runs.
  std::vector<std::string> first = Args("no");
  first.insert(first.end(), {"--steps", "close-when:" + closeFile + "," + row.steps});
  if (row.ending != Ending::kDriverCloses) first.insert(first.end(), {"--close-after-ms", "600000"});
  // A halt that Capture off or Apply started is first reported while the window is up; the
  // window goes after that.
  const std::string reported = "zantrix: " + where + " has been running Halt for ";
  const std::string awaited = std::string(row.reach) == "Close" ? "step: capturing" : reported;
  ChildRun stopped = RunDriver(dir.path(), first, awaited, [&](pid_t pid) {
    if (row.ending == Ending::kQuitSignal) kill(pid, SIGTERM);
    if (row.ending == Ending::kCloseButton) dir.Write("close-now", "now\n");
  });
  EXPECT_FALSE(stopped.killed) << "still running " << kEndWithin.count() << " ms after the window went:\n"
                               << stopped.out;
  EXPECT_EQ(stopped.code(), 124) << stopped.out;
  EXPECT_NE(stopped.out.find("window: "), std::string::npos) << stopped.out;
  EXPECT_EQ(stopped.out.find("\nexit\n"), std::string::npos) << stopped.out;
  // Most of that run is the wait for the halt's worker, which must leave the processor alone:
  // a busy wait would take about as much of it as the time that went by.
  EXPECT_LT(stopped.cpuAfterWindow * 2, stopped.wallAfterWindow)
      << "the wait for the halt used " << stopped.cpuAfterWindow.count() << " ms of processor time in "
      << stopped.wallAfterWindow.count() << " ms";
  const size_t line = stopped.out.rfind(reported);
  ASSERT_NE(line, std::string::npos) << stopped.out;
  EXPECT_NE(
      stopped.out.find("does not return; the program is stopped, and the next start offers to leave it out", line),
      std::string::npos)
      << stopped.out;
  WaitTillTheRecordIsFree(state + "/calls");

  // 2. The inspection says what the next start will ask; the next start asks it, and yes
  //    leaves the module out.
  const std::string inspect =
      Shell("cd " + dir.path() + " && HOME=" + dir.path() + " XDG_STATE_HOME=" + dir.File("xdg") + " " +
            ZX_ZANTRIX_EXE + " --inspect --layout " + exe);
  EXPECT_NE(inspect.find("stopped while " + where + " was running Halt"), std::string::npos) << inspect;
  ChildRun next = RunDriver(dir.path(), Args("yes"));
  EXPECT_NE(next.out.find("asked: Zantrix|40034|Zantrix stopped while " + where +
                          " was running Halt. Start without this module?"),
            std::string::npos)
      << next.out;
  EXPECT_NE(next.out.find("zantrix: skipped " + where + ": left out: the program stopped while it was running Halt"),
            std::string::npos)
      << next.out;
  EXPECT_NE(next.out.find("window: "), std::string::npos) << next.out;
  EXPECT_EQ(next.code(), 0) << next.out;
}

INSTANTIATE_TEST_SUITE_P(EveryReachAndKind, StuckHaltAppTest, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return RowName(info.param); });

}  // namespace
