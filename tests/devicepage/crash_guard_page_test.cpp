// Device pages record every call into their extensions: a page whose card manager, filter or
// plug-in takes the process down leaves that module and that call behind. Each case runs in
// a fresh child process (this program again, on the disabled test below) with the record
// active; the parent reads the record back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "devicepage/device_page.h"
#include "fixtures/recorder.h"
#include "guard/call_record.h"
#include "page_test_host.h"
#include "support/temp_dir.h"

namespace zantrix::devicepage::test {
namespace {

namespace recorder = zantrix::test::recorder;

// In the child: sets up a page over PgCard1 with a filter and a plug-in, makes the call named
// by ZX_GUARD_STOP_IN ("<module>.<call>") die, and drives the page through every command.
TEST(CrashGuardPageTest, DISABLED_ChildDiesInsideTheNamedCall) {
  const char* recordPath = std::getenv("ZX_GUARD_RECORD");
  const char* stopIn = std::getenv("ZX_GUARD_STOP_IN");
  ASSERT_TRUE(recordPath && stopIn);
  std::string why;
  auto record = guard::CallRecord::Open(recordPath, why);
  ASSERT_TRUE(record) << why;
  record->Activate();
  recorder::Reset();
  TestHost host;
  host.Place("PgCard1", 1);
  host.Place("PgFilter1All", 2);
  host.Place("PgPlugIn1", 3);
  host.Scan();
  // "<module>.<call>=<args>" dies only in the call with those arguments.
  std::string name = stopIn, args;
  if (size_t at = name.find('='); at != std::string::npos) {
    args = name.substr(at + 1);
    name.resize(at);
  }
  recorder::OnCall(name, [args](const recorder::Call& call) {
    if (args.empty() || call.args == args) raise(SIGSEGV);
  });
  auto page = host.MakePage("PgCard1.dll");
  ASSERT_TRUE(page);
  page->Show(1);
  page->Capture(1);
  page->Apply();
  page->Capture(2);
  page->RunTest();
  page->RestoreDefaults();
  page.reset();
  _exit(0);  // lived through it all: the parent sees no stop
}

struct Case {
  const char* stopIn;
  const char* file;
  guard::ExtCall call;
};

TEST(CrashGuardPageTest, TheModuleAndTheCallAPageDiedInAreLeft) {
  const Case cases[] = {
      {"PgCard1.Init", "CardManagers/PgCard1.dll", guard::ExtCall::kInit},
      {"PgCard1.GetMedia", "CardManagers/PgCard1.dll", guard::ExtCall::kGetMedia},
      {"PgFilter1All.Init", "Filters/PgFilter1All.dll", guard::ExtCall::kInit},
      {"PgPlugIn1.Init", "Plug-Ins/PgPlugIn1.dll", guard::ExtCall::kInit},
      {"PgFilter1All.ApplySettings", "Filters/PgFilter1All.dll", guard::ExtCall::kApplySettings},
      {"PgPlugIn1.Prepare", "Plug-Ins/PgPlugIn1.dll", guard::ExtCall::kPrepare},
      {"PgCard1.Run", "CardManagers/PgCard1.dll", guard::ExtCall::kRun},
      {"PgFilter1All.Halt", "Filters/PgFilter1All.dll", guard::ExtCall::kHalt},  // on the halt's worker
      {"PgPlugIn1.Unprepare", "Plug-Ins/PgPlugIn1.dll", guard::ExtCall::kUnprepare},
      {"PgCard1.RunTest", "CardManagers/PgCard1.dll", guard::ExtCall::kRunTest},
      {"PgFilter1All.RestoreDefaults", "Filters/PgFilter1All.dll", guard::ExtCall::kRestoreDefaults},
      {"PgPlugIn1.Release=0", "Plug-Ins/PgPlugIn1.dll", guard::ExtCall::kRelease},  // the page's last one
  };
  zantrix::test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stopIn);
    std::string recordPath = dir.File(std::string("calls-") + c.stopIn);
    pid_t pid = fork();
    if (pid == 0) {
      setenv("ZX_GUARD_RECORD", recordPath.c_str(), 1);
      setenv("ZX_GUARD_STOP_IN", c.stopIn, 1);
      execl("/proc/self/exe", "crash_guard_page_test", "--gtest_also_run_disabled_tests",
            "--gtest_filter=CrashGuardPageTest.DISABLED_ChildDiesInsideTheNamedCall", static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the call was never made";
    std::string why;
    auto record = guard::CallRecord::Open(recordPath, why);
    ASSERT_TRUE(record) << why;
    ASSERT_TRUE(record->left()) << "nothing recorded";
    EXPECT_THAT(record->left()->path, ::testing::EndsWith(std::string("/") + c.file));
    EXPECT_EQ(record->left()->call, c.call) << guard::CallName(record->left()->call);
  }
}

}  // namespace
}  // namespace zantrix::devicepage::test
