// The watchdog: a call that does not return within the limit is reported once, with its
// module and call; many short calls of the same module are not.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "guard/watchdog.h"
#include "support/temp_dir.h"

namespace zantrix::guard {
namespace {

using namespace std::chrono_literals;

class WatchdogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    record = CallRecord::Open(dir.File("calls"), why);
    ASSERT_TRUE(record) << why;
    record->Activate();
    NameModule(&module, "/x/Slow.dll");
  }
  std::vector<StuckCall> Seen() {
    std::lock_guard<std::mutex> lock(mutex);
    return seen;
  }
  std::function<void(const StuckCall&)> Collect() {
    return [this](const StuckCall& s) {
      std::lock_guard<std::mutex> lock(mutex);
      seen.push_back(s);
    };
  }

  zantrix::test::TempDir dir;
  std::unique_ptr<CallRecord> record;
  char module = 0;
  std::mutex mutex;
  std::vector<StuckCall> seen;
};

TEST_F(WatchdogTest, ALongCallIsReportedOnceAndMarkedInTheRecord) {
  Watchdog watchdog(*record, 100ms, Collect());
  {
    CallScope scope(&module, ExtCall::kHalt);
    std::this_thread::sleep_for(500ms);
    std::vector<StuckCall> now = Seen();
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(now[0].path, "/x/Slow.dll");
    EXPECT_EQ(now[0].call, ExtCall::kHalt);
    EXPECT_GE(now[0].running, 100ms);
    std::optional<LeftCall> left = ReadLeftCall(record->layout(), sizeof(RecordLayout));
    ASSERT_TRUE(left);
    EXPECT_TRUE(left->stuck);
  }
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(Seen().size(), 1u);
}

TEST_F(WatchdogTest, ManyShortCallsOfOneModuleAreNoLongOne) {
  Watchdog watchdog(*record, 100ms, Collect());
  auto end = std::chrono::steady_clock::now() + 400ms;
  while (std::chrono::steady_clock::now() < end) {
    CallScope scope(&module, ExtCall::kOnTimer);
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(Seen().empty());
}

TEST_F(WatchdogTest, ANestedCallThatHangsIsReportedAsTheInnerOne) {
  Watchdog watchdog(*record, 50ms, Collect());
  char other = 0;
  NameModule(&other, "/x/Filter.dll");
  std::thread worker([&] {
    CallScope outer(&module, ExtCall::kRun);
    CallScope inner(&other, ExtCall::kOnMediaValues);
    std::this_thread::sleep_for(300ms);
  });
  worker.join();
  std::vector<StuckCall> now = Seen();
  ASSERT_EQ(now.size(), 1u);
  EXPECT_EQ(now[0].path, "/x/Filter.dll");
  EXPECT_EQ(now[0].call, ExtCall::kOnMediaValues);
}

}  // namespace
}  // namespace zantrix::guard
