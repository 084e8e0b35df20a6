// Device pages record every call into their extensions: a page whose card manager, filter or
// plug-in takes the process down leaves that module and that call behind. Each case runs in
// a fresh child process (crash_guard_page_probe) with the record active; the parent reads the
// record back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "guard/call_record.h"
#include "support/temp_dir.h"

namespace zantrix::devicepage::test {
namespace {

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
      // One forward to three filters: the one that faults is named, not the first or the last.
      {"PgFilter3Some.OnMediaValues", "Filters/PgFilter3Some.dll", guard::ExtCall::kOnMediaValues},
      {"PgFilterValues40.OnMediaValues", "Filters/PgFilterValues40.dll", guard::ExtCall::kOnMediaValues},
  };
  zantrix::test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stopIn);
    std::string recordPath = dir.File(std::string("calls-") + c.stopIn);
    pid_t pid = fork();
    if (pid == 0) {
      execl(ZX_PAGE_PROBE, ZX_PAGE_PROBE, recordPath.c_str(), c.stopIn, static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // 0: the call was never made; 2, 3, 127: the probe could not set the page up. (Under the
    // sanitizers the fault ends in their report and exit status 1, not in the signal.)
    ASSERT_FALSE(WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 2 ||
                                       WEXITSTATUS(status) == 3 || WEXITSTATUS(status) == 127))
        << "the probe did not fault in the call: exit status " << WEXITSTATUS(status);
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
