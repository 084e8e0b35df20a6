// The watchdog: a call that does not return within the limit is reported once (and once more
// when its owner asks it to look again), with its module and call; many short calls of the
// same module are not.
//
// The watchdog reads a clock of the test's own, once per look: the test sets the time the
// watchdog sees and waits for its looks, so that a loaded machine can slow the tests down
// but never change what the watchdog decides.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "guard/watchdog.h"
#include "support/temp_dir.h"

namespace zantrix::guard {
namespace {

using namespace std::chrono_literals;
using TimePoint = std::chrono::steady_clock::time_point;

class WatchdogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    record = CallRecord::Open(dir.File("calls"), why);
    ASSERT_TRUE(record) << why;
    record->Activate();
    NameModule(module, "/x/Slow.dll");
  }

  std::unique_ptr<Watchdog> Start(std::chrono::milliseconds limit) {
    return std::make_unique<Watchdog>(
        *record, limit,
        [this](const StuckCall& s) {
          std::lock_guard<std::mutex> lock(mutex);
          seen.push_back(s);
          changed.notify_all();
        },
        [this] {
          std::lock_guard<std::mutex> lock(mutex);
          ++looks;
          changed.notify_all();
          return TimePoint{} + now;
        });
  }
  // What the watchdog reads from its clock from now on.
  void SetTime(std::chrono::milliseconds t) {
    std::lock_guard<std::mutex> lock(mutex);
    now = t;
  }
  // True once the watchdog has looked at every slot at least once since the call: a look
  // that begins after this call begins has finished when the next one begins. The long
  // fallback only keeps a watchdog that stopped looking from hanging the suite.
  [[nodiscard]] bool WaitForAWholeLook() {
    std::unique_lock<std::mutex> lock(mutex);
    const uint64_t from = looks;
    return changed.wait_for(lock, kFallback, [&] { return looks >= from + 2; });
  }
  // True once there have been n reports.
  [[nodiscard]] bool WaitForReports(size_t n) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, kFallback, [&] { return seen.size() >= n; });
  }
  static constexpr auto kFallback = 60s;
  std::vector<StuckCall> Seen() {
    std::lock_guard<std::mutex> lock(mutex);
    return seen;
  }

  zantrix::test::TempDir dir;
  std::unique_ptr<CallRecord> record;
  const ModuleId module = NewModuleId();
  std::mutex mutex;
  std::condition_variable changed;
  std::chrono::milliseconds now{0};
  uint64_t looks = 0;
  std::vector<StuckCall> seen;
};

TEST_F(WatchdogTest, ACallIsReportedOnceItHasRunForTheLimitAndOnlyOnce) {
  auto watchdog = Start(100ms);
  CallScope scope(module, ExtCall::kHalt);
  ASSERT_TRUE(WaitForAWholeLook());  // seen at time 0
  SetTime(99ms);
  ASSERT_TRUE(WaitForAWholeLook());
  EXPECT_TRUE(Seen().empty()) << "just under the limit";

  SetTime(100ms);
  ASSERT_TRUE(WaitForReports(1)) << "at the limit";
  std::vector<StuckCall> now = Seen();
  ASSERT_EQ(now.size(), 1u);
  EXPECT_EQ(now[0].path, "/x/Slow.dll");
  EXPECT_EQ(now[0].call, ExtCall::kHalt);
  EXPECT_EQ(now[0].running, 100ms);
  std::optional<LeftCall> left = ReadLeftCall(record->layout(), sizeof(RecordLayout));
  ASSERT_TRUE(left);
  EXPECT_TRUE(left->stuck);

  // The call goes on; later looks leave it reported once.
  SetTime(400ms);
  ASSERT_TRUE(WaitForAWholeLook());
  ASSERT_TRUE(WaitForAWholeLook());
  EXPECT_EQ(Seen().size(), 1u);
}

// The program begins to close while a call it reported goes on: that call is reported again
// (its time counted from its start), once; a call that has not reached the limit is not.
TEST_F(WatchdogTest, LookAgainReportsTheCallsStillStuckOnceMore) {
  auto watchdog = Start(100ms);
  const ModuleId other = NewModuleId();
  NameModule(other, "/x/Young.dll");
  std::mutex entered;
  std::condition_variable inside;
  bool in = false, leave = false;
  std::thread young;
  {
    CallScope scope(module, ExtCall::kHalt);
    ASSERT_TRUE(WaitForAWholeLook());
    SetTime(100ms);
    ASSERT_TRUE(WaitForReports(1));
    young = std::thread([&] {
      CallScope call(other, ExtCall::kHalt);
      std::unique_lock<std::mutex> lock(entered);
      in = true;
      inside.notify_all();
      inside.wait(lock, [&] { return leave; });
    });
    {
      std::unique_lock<std::mutex> lock(entered);
      inside.wait(lock, [&] { return in; });
    }
    ASSERT_TRUE(WaitForAWholeLook());  // the young call seen at 100 ms
    SetTime(150ms);
    ASSERT_TRUE(WaitForAWholeLook());
    EXPECT_EQ(Seen().size(), 1u);

    watchdog->LookAgain();
    ASSERT_TRUE(WaitForReports(2));
    ASSERT_TRUE(WaitForAWholeLook());
    ASSERT_TRUE(WaitForAWholeLook());
    std::vector<StuckCall> now = Seen();
    ASSERT_EQ(now.size(), 2u);
    EXPECT_EQ(now[1].path, "/x/Slow.dll");
    EXPECT_EQ(now[1].call, ExtCall::kHalt);
    EXPECT_EQ(now[1].running, 150ms);
  }
  {
    std::lock_guard<std::mutex> lock(entered);
    leave = true;
  }
  inside.notify_all();
  young.join();
}

TEST_F(WatchdogTest, ManyShortCallsOfOneModuleAreNoLongOne) {
  auto watchdog = Start(100ms);
  // Thirty calls of 10 ms each, three times the limit together, each one seen by the watchdog.
  for (int i = 0; i < 30; ++i) {
    SetTime(i * 10ms);
    CallScope scope(module, ExtCall::kOnTimer);
    ASSERT_TRUE(WaitForAWholeLook());
  }
  SetTime(300ms);
  ASSERT_TRUE(WaitForAWholeLook());
  EXPECT_TRUE(Seen().empty());
}

TEST_F(WatchdogTest, ANestedCallThatHangsIsReportedAsTheInnerOne) {
  auto watchdog = Start(50ms);
  const ModuleId other = NewModuleId();
  NameModule(other, "/x/Filter.dll");
  std::mutex entered;
  std::condition_variable inside;
  bool in = false;
  std::thread worker([&] {
    CallScope outer(module, ExtCall::kRun);
    CallScope inner(other, ExtCall::kOnMediaValues);
    {
      std::lock_guard<std::mutex> lock(entered);
      in = true;
    }
    inside.notify_all();
    EXPECT_TRUE(WaitForReports(1));
  });
  {
    std::unique_lock<std::mutex> lock(entered);
    inside.wait(lock, [&] { return in; });
  }
  EXPECT_TRUE(WaitForAWholeLook());
  SetTime(50ms);
  worker.join();
  std::vector<StuckCall> now = Seen();
  ASSERT_EQ(now.size(), 1u);
  EXPECT_EQ(now[0].path, "/x/Filter.dll");
  EXPECT_EQ(now[0].call, ExtCall::kOnMediaValues);
}

}  // namespace
}  // namespace zantrix::guard
