#include "app/timer_table.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <climits>
#include <utility>
#include <vector>

#include "devicepage/device_page.h"
#include "fake_component.h"
#include "ui/toolbar.h"
#include "zantrix/extension_module.h"

namespace zantrix::app {
namespace {

using test::FakeComponent;

TEST(TimerTable, ThirtyThirdStartFailsAndAFreedSlotIsTakenAgainLowestFirst) {
  QObject owner;
  TimerTable table(&owner);
  FakeComponent c[TimerTable::kSlots + 1];
  for (int i = 0; i < TimerTable::kSlots; ++i) {
    ASSERT_TRUE(table.Start(&c[i], i, 1000)) << i;
    EXPECT_EQ(c[i].refs, 2) << "a running timer holds a reference";
    EXPECT_TRUE(table.IsRunning(i));
  }
  EXPECT_FALSE(table.Start(&c[32], 32, 1000)) << "all 32 taken";
  EXPECT_EQ(c[32].refs, 1) << "a refused start takes no reference";

  ASSERT_TRUE(table.Stop(&c[20], 20));
  ASSERT_TRUE(table.Stop(&c[5], 5));
  EXPECT_EQ(c[5].refs, 1);
  EXPECT_FALSE(table.IsRunning(5));
  EXPECT_EQ(table.used(), 30);

  ASSERT_TRUE(table.Start(&c[32], 99, 1000));
  EXPECT_EQ(table.ClientAt(5), &c[32]) << "the lowest free slot, not the last freed";
  EXPECT_EQ(table.ValueAt(5), 99);
  ASSERT_TRUE(table.Start(&c[32], 100, 1000));
  EXPECT_EQ(table.ClientAt(20), &c[32]);
  EXPECT_EQ(c[32].refs, 3) << "one reference per slot held";
}

TEST(TimerTable, SameObjectAndValueTwiceStopLowerSlotFirst) {
  QObject owner;
  TimerTable table(&owner);
  FakeComponent a, other;
  ASSERT_TRUE(table.Start(&other, 7, 1000));  // slot 0
  ASSERT_TRUE(table.Start(&a, 7, 1000));      // slot 1
  ASSERT_TRUE(table.Start(&a, 7, 1000));      // slot 2
  EXPECT_EQ(a.refs, 3);

  ASSERT_TRUE(table.Stop(&a, 7));
  EXPECT_EQ(table.ClientAt(1), nullptr) << "the lower slot goes first";
  EXPECT_EQ(table.ClientAt(2), &a);
  EXPECT_TRUE(table.IsRunning(2));
  ASSERT_TRUE(table.Stop(&a, 7));
  EXPECT_EQ(table.ClientAt(2), nullptr);
  EXPECT_EQ(a.refs, 1);
  EXPECT_FALSE(table.Stop(&a, 7)) << "no slot holds the pair any more";
  EXPECT_FALSE(table.Stop(&other, 8)) << "same object, other value";
  EXPECT_EQ(table.ClientAt(0), &other);
}

TEST(TimerTable, DispatchCallsTheSlotsObjectWithItsValueAndIgnoresOtherIds) {
  QObject owner;
  TimerTable table(&owner);
  FakeComponent a, b;
  table.Start(&a, 11, 1000);  // slot 0, id 0x8000
  table.Start(&b, 22, 1000);  // slot 1, id 0x8001
  table.Dispatch(0x8001);
  table.Dispatch(0x8000);
  table.Dispatch(0x8002);  // a free slot
  table.Dispatch(0x7FFF);
  table.Dispatch(0x8020);  // one past the table
  table.Dispatch(1);
  EXPECT_EQ(a.ticks, std::vector<int32_t>{11});
  EXPECT_EQ(b.ticks, std::vector<int32_t>{22});
  EXPECT_EQ(TimerTable::SlotOf(0x801F), 31);
  EXPECT_EQ(TimerTable::SlotOf(0x8020), -1);
}

// A throwing tick is told with the module and page its slot was started with, and the timer
// goes on; a tick that returns is not told.
TEST(TimerTable, AThrowingTickIsToldWithItsSlotsModuleAndPage) {
  QObject owner;
  std::vector<std::pair<const zx::ExtensionModule*, const void*>> told;
  TimerTable table(&owner,
                   [&](const zx::ExtensionModule* module, const void* page) { told.emplace_back(module, page); });
  zx::ExtensionModule moduleA{}, moduleB{};
  int pageA = 0, pageB = 0;
  FakeComponent a, b;
  table.Start(&a, 1, 1000, &moduleA, &pageA);
  table.Start(&b, 2, 1000, &moduleB, &pageB);
  b.throwOnTimer = true;
  table.Dispatch(0x8000);
  EXPECT_TRUE(told.empty()) << "a tick that returned";
  table.Dispatch(0x8001);
  table.Dispatch(0x8001);
  ASSERT_EQ(told.size(), 2u) << "one note per throwing tick";
  EXPECT_EQ(told[0].first, &moduleB);
  EXPECT_EQ(told[0].second, &pageB);
  EXPECT_TRUE(table.IsRunning(1)) << "a throwing extension does not end its timer";
  EXPECT_EQ(table.ModuleAt(1), &moduleB);
}

// The interval is unsigned, as a window timer's is: nothing ticks faster than 10 ms, and a
// negative one is a very long one, never a zero one.
TEST(TimerTable, TheIntervalIsReadUnsignedAndHeldBetweenTenMillisecondsAndTheLongest) {
  struct Case {
    int32_t asked;
    uint32_t runs;
  } cases[] = {
      {0, 10},
      {1, 10},
      {9, 10},
      {10, 10},
      {11, 11},
      {1000, 1000},
      {0x7FFFFFFF, 0x7FFFFFFF},
      {-1, 0x7FFFFFFF},         // 0xFFFFFFFF
      {INT32_MIN, 0x7FFFFFFF},  // 0x80000000, one past the longest
      {-2000, 0x7FFFFFFF},
  };
  QObject owner;
  TimerTable table(&owner);
  FakeComponent c;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.asked);
    ASSERT_TRUE(table.Start(&c, 0, k.asked));
    EXPECT_EQ(table.IntervalAt(0), k.runs);
    auto* timer = owner.findChild<QTimer*>(QStringLiteral("timer32768"));
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(static_cast<uint32_t>(timer->interval()), k.runs) << "what the Qt timer runs with";
    EXPECT_TRUE(timer->isActive());
    ASSERT_TRUE(table.Stop(&c, 0));
  }
}

// Measured, not counted: every gap between two ticks of a timer asked for 0 or 1 ms is at
// least 10 ms, also while something else holds up the loop now and then so that ticks come
// late (a repeating Qt timer catches up after a late tick with a shorter gap). The -1 timer
// never ticks meanwhile.
TEST(TimerTable, TheShortestTimersTickNoFasterThanEveryTenMilliseconds) {
  using Clock = std::chrono::steady_clock;
  QObject owner;
  TimerTable table(&owner);
  FakeComponent zero, one, longest;
  std::vector<Clock::time_point> zeroAt, oneAt;
  zero.onTick = [&] { zeroAt.push_back(Clock::now()); };
  one.onTick = [&] { oneAt.push_back(Clock::now()); };
  ASSERT_TRUE(table.Start(&zero, 0, 0));
  ASSERT_TRUE(table.Start(&longest, 0, -1));
  ASSERT_TRUE(table.Start(&one, 0, 1));

  // Holds up the loop for 7 ms every few milliseconds.
  QTimer load;
  QObject::connect(&load, &QTimer::timeout, [] {
    const auto until = Clock::now() + std::chrono::milliseconds(7);
    while (Clock::now() < until) {
    }
  });
  load.start(3);

  constexpr size_t kTicks = 20;
  QDeadlineTimer deadline(60000);  // only so that a timer that never ticks fails the test
  while ((zeroAt.size() < kTicks || oneAt.size() < kTicks) && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
  load.stop();
  ASSERT_GE(zeroAt.size(), kTicks);
  ASSERT_GE(oneAt.size(), kTicks);
  const auto minimum = std::chrono::milliseconds(TimerTable::kMinimumInterval);
  for (const auto* at : {&zeroAt, &oneAt})
    for (size_t i = 1; i < at->size(); ++i)
      EXPECT_GE((*at)[i] - (*at)[i - 1], minimum)
          << "tick " << i << " came "
          << std::chrono::duration_cast<std::chrono::microseconds>((*at)[i] - (*at)[i - 1]).count()
          << " us after the one before";
  EXPECT_TRUE(longest.ticks.empty()) << "-1 is the longest interval";
}

TEST(TimerTable, RealTimersTickUntilStopped) {
  QObject owner;
  TimerTable table(&owner);
  FakeComponent a;
  ASSERT_TRUE(table.Start(&a, 5, 1));
  QDeadlineTimer deadline(5000);
  while (a.ticks.size() < 3 && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  ASSERT_GE(a.ticks.size(), 3u) << "no ticks within 5 s";
  for (int32_t v : a.ticks) EXPECT_EQ(v, 5);
  ASSERT_TRUE(table.Stop(&a, 5));
  size_t before = a.ticks.size();
  QDeadlineTimer quiet(30);
  while (!quiet.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  EXPECT_EQ(a.ticks.size(), before) << "a stopped timer does not tick";
}

TEST(TimerTable, NullClientIsRefused) {
  QObject owner;
  TimerTable table(&owner);
  EXPECT_FALSE(table.Start(nullptr, 0, 10));
  EXPECT_FALSE(table.Stop(nullptr, 0));
  EXPECT_EQ(table.used(), 0);
}

// A tick is a call into the extension: a Release of a page's host services made from it is
// the extension's, and one too many is refused instead of taking the page's own reference.
TEST(TimerTable, AReleaseTooManyFromATickLeavesThePageItsReference) {
  QObject owner;
  TimerTable table(&owner);
  devicepage::DevicePage page;
  FakeComponent c;
  c.onTick = [&] { page.host()->Release(); };
  ASSERT_TRUE(table.Start(&c, 1, 1000));
  table.Dispatch(0x8000);
  EXPECT_EQ(c.ticks, std::vector<int32_t>{1});
  EXPECT_EQ(page.hostReferences(), 1u) << "the page's own reference stays";
  ASSERT_TRUE(table.Stop(&c, 1));
}

// The next tick is set up once a tick has returned, unless the tick stopped its timer; one
// that stops and starts it again keeps what the new start asked for.
TEST(TimerTable, ATickThatStopsOrRestartsItsTimerKeepsThat) {
  QObject owner;
  TimerTable table(&owner);
  FakeComponent restarts, stops;
  restarts.onTick = [&] {
    EXPECT_TRUE(table.Stop(&restarts, 1));
    EXPECT_TRUE(table.Start(&restarts, 3, 5000));  // the slot it just left
  };
  stops.onTick = [&] { EXPECT_TRUE(table.Stop(&stops, 2)); };
  ASSERT_TRUE(table.Start(&restarts, 1, 1000));  // slot 0
  ASSERT_TRUE(table.Start(&stops, 2, 1000));     // slot 1
  table.Dispatch(0x8000);
  ASSERT_EQ(table.ClientAt(0), &restarts);
  EXPECT_EQ(table.ValueAt(0), 3);
  EXPECT_TRUE(table.IsRunning(0));
  EXPECT_EQ(table.IntervalAt(0), 5000u);
  EXPECT_EQ(owner.findChild<QTimer*>(QStringLiteral("timer32768"))->interval(), 5000);
  EXPECT_EQ(restarts.refs, 2);
  table.Dispatch(0x8001);
  EXPECT_FALSE(table.IsRunning(1)) << "stopped from its own tick";
  EXPECT_EQ(table.ClientAt(1), nullptr);
  EXPECT_EQ(stops.refs, 1);
}

}  // namespace
}  // namespace zantrix::app
