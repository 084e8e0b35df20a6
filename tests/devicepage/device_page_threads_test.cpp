// The halt worker and calls that reach the page from other threads: the GUI thread keeps
// dispatching while a halt runs, serves host calls made from the worker or an extension's own
// thread, refuses a second Capture or Apply, and holds a quit back until the halt is over.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "devicepage/device_page.h"
#include "devicepage/gui_thread_call.h"
#include "devicepage/halt_worker.h"
#include "fixtures/recorder.h"
#include "page_test_host.h"
#include "ui/page_tree.h"

namespace zantrix::devicepage::test {
namespace {

namespace recorder = zantrix::test::recorder;
using ::testing::ElementsAre;

class HaltTest : public ::testing::Test {
 protected:
  void SetUp() override {
    recorder::Reset();
    host.Place("PgCard1", 1);
    host.Place("PgFilter1All", 2);
    host.Place("PgPlugIn1", 3);
    host.Scan();
    page = host.MakePage("PgCard1.dll");
    ASSERT_TRUE(page);
    page->Capture(1);
    recorder::Clear();
  }
  void TearDown() override {
    page.reset();
    recorder::Reset();
  }
  TestHost host;
  std::unique_ptr<DevicePage> page;
};

TEST_F(HaltTest, LongHaltKeepsTheGuiThreadDispatchingAndRefusesASecondCommand) {
  // The halt lasts until the GUI thread's timer has ticked ten times: it ends only if the
  // loop keeps dispatching while it runs. The fallback keeps a stalled loop from hanging
  // the suite.
  std::mutex mutex;
  std::condition_variable ticked;
  int ticks = 0;
  bool ticksDuringHalt = false;
  recorder::OnCall("PgCard1.Halt", [&](const recorder::Call&) {
    std::unique_lock<std::mutex> lock(mutex);
    ticksDuringHalt = ticked.wait_for(lock, std::chrono::seconds(60), [&] { return ticks >= 10; });
  });
  int32_t captureDuring = -1, applyDuring = -1, busyDuring = -1, runTestsDuring = -1;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    {
      std::lock_guard<std::mutex> lock(mutex);
      ++ticks;
    }
    ticked.notify_all();
    if (ticks != 3) return;
    busyDuring = page->busy();
    captureDuring = page->Capture(1);
    applyDuring = page->Apply();
    page->RunTest();  // the other commands do not look at busy
    runTestsDuring = recorder::Count("PgCard1.RunTest");
  });
  timer.start(1);
  EXPECT_EQ(page->Capture(2), 1);
  timer.stop();
  EXPECT_TRUE(ticksDuringHalt) << "timers ran while the halt waited";
  EXPECT_EQ(busyDuring, 1);
  EXPECT_EQ(captureDuring, 0);
  EXPECT_EQ(applyDuring, 0);
  EXPECT_EQ(runTestsDuring, 1);
  EXPECT_EQ(page->busy(), 0);
  EXPECT_EQ(page->capturing(), 0);
  EXPECT_EQ(recorder::Count("PgCard1.Prepare"), 0) << "the refused Capture started nothing";
  EXPECT_EQ(recorder::Count("PgCard1.Unprepare"), 1);
}

TEST_F(HaltTest, HaltThatUsesTreeServicesFromTheWorkerIsServedOnTheGuiThread) {
  zx::HostServices* h = page->host();
  std::thread::id servedOn;
  int32_t added = -1, selected = -1, button = -1;
  auto gui = std::this_thread::get_id();
  recorder::OnCall("PgFilter1All.Halt", [&](const recorder::Call& c) {
    added = h->AddTreeItem(c.object, 1, "from halt", 1, 2, 3);
    selected = h->SelectTreeItem(c.object, 1, 1, 2, 3);
    button = h->ToolbarButton(page->components().component(1), 0, 0, "halt", 0, 0);
    h->ManageWindow(nullptr, 1, 0, 0);
  });
  recorder::OnCall("PgPlugIn1.HideView", [&](const recorder::Call& c) { servedOn = c.thread; });
  page->Show(1);
  EXPECT_EQ(page->host()->SelectTreeItem(page->components().plugIn(0), 1, 0, 0, 0), 1);
  EXPECT_EQ(page->Capture(2), 1);
  EXPECT_EQ(added, 1);
  EXPECT_EQ(selected, 1);
  EXPECT_EQ(button, 0);
  EXPECT_EQ(page->toolBar()->buttonCount(), 1);
  EXPECT_EQ(page->treeView()->SelectedItem()->text(0), "from halt");
  EXPECT_EQ(servedOn, gui) << "the selection change the worker asked for ran on the GUI thread";
  EXPECT_EQ(host.managed.size(), 1u);
}

TEST_F(HaltTest, CallFromAnExtensionsOwnThreadIsServedWhileTheGuiThreadWaitsForEvents) {
  std::atomic<int32_t> result{-1};
  std::thread own([&] { result = page->host()->AddTreeItemFormat(nullptr, 1, 4, 0, 0, "thread %d", 7); });
  QElapsedTimer clock;
  clock.start();
  while (result.load() < 0 && clock.elapsed() < 60000) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  own.join();
  EXPECT_EQ(result.load(), 1);
  EXPECT_GE(page->treeItems().Find(nullptr, 4, 0, 0), 0);
}

// Sees every quit that gets past the page: installed before the halt starts, it is asked
// after the page's own gate.
class QuitWatch : public QObject {
 public:
  explicit QuitWatch(std::function<void()> seen) : seen_(std::move(seen)) { qApp->installEventFilter(this); }
  ~QuitWatch() override { qApp->removeEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == qApp && event->type() == QEvent::Quit) seen_();
    return false;
  }

 private:
  std::function<void()> seen_;
};

TEST_F(HaltTest, QuitDuringAHaltWaitsForTheWorkerAndQuitsAgain) {
  std::atomic<bool> halted{false};
  std::atomic<bool> quitWanted{false};
  std::atomic<int> ticksSinceQuit{-1};
  recorder::OnCall("PgCard1.Halt", [&](const recorder::Call&) {
    // A quit asked for while the halt runs, and the halt goes on until the window's thread
    // has turned its loop twice since, so the quit event has been dispatched. The worker
    // only raises a flag that the window's thread acts on: a functor posted from here would
    // be built on this thread and freed on the other through Qt's own lock, which the race
    // checker cannot see.
    quitWanted = true;
    QDeadlineTimer fallback(60000);
    while (ticksSinceQuit.load() < 2 && !fallback.hasExpired())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    halted = true;
  });
  QTimer quitAsker;
  quitAsker.setInterval(1);
  QObject::connect(&quitAsker, &QTimer::timeout, [&] {
    if (ticksSinceQuit.load() >= 0) ++ticksSinceQuit;
    if (!quitWanted.exchange(false)) return;
    QCoreApplication::quit();
    ticksSinceQuit = 0;
  });
  quitAsker.start();
  int quitsSeen = 0;
  bool quitBeforeHaltEnded = false;
  QuitWatch watch([&] {
    ++quitsSeen;
    quitBeforeHaltEnded |= !halted.load();
  });
  bool unpreparedBeforeExit = false;
  QTimer::singleShot(0, [&] {
    page->Capture(2);
    unpreparedBeforeExit = recorder::Count("PgCard1.Unprepare") == 1;
  });
  // A fallback, so that a lost quit fails the test instead of hanging it.
  QTimer::singleShot(60000, [] { QCoreApplication::exit(7); });
  int code = QApplication::exec();
  EXPECT_EQ(code, 0) << "the quit was issued again after the halt";
  EXPECT_EQ(quitsSeen, 1);
  EXPECT_FALSE(quitBeforeHaltEnded) << "the quit is held back until the worker has ended";
  EXPECT_TRUE(unpreparedBeforeExit);
  EXPECT_EQ(page->busy(), 0);
}

TEST_F(HaltTest, NoThreadForTheHaltRunsItOnTheGuiThreadAndSaysSo) {
  FailNextHaltThreadStartForTest();
  EXPECT_EQ(page->Capture(2), 1);
  EXPECT_THAT(recorder::Calls(), ElementsAre("PgCard1.Halt", "PgFilter1All.Halt", "PgPlugIn1.Halt", "PgCard1.Unprepare",
                                             "PgFilter1All.Unprepare", "PgPlugIn1.Unprepare"));
  for (const auto& c : recorder::Records()) EXPECT_EQ(c.thread, std::this_thread::get_id());
  EXPECT_THAT(page->notes(), ElementsAre("No worker thread could be started; the halt ran on the main thread"));
  EXPECT_EQ(page->busy(), 0);
  // The next halt gets its worker again.
  page->Capture(1);
  recorder::Clear();
  page->Capture(2);
  EXPECT_NE(recorder::Last("PgCard1.Halt")->thread, std::this_thread::get_id());
}

TEST(GuiThreadCall, DirectOnTheGuiThreadCarriedFromOthers) {
  GuiThreadCall call;
  auto gui = std::this_thread::get_id();
  EXPECT_EQ(call.Call([&] { return std::this_thread::get_id() == gui ? 1 : 0; }), 1);
  std::atomic<int> ranOnGui{-1};
  std::thread other([&] { ranOnGui = call.Call([&] { return std::this_thread::get_id() == gui ? 1 : 0; }); });
  QElapsedTimer clock;
  clock.start();
  while (ranOnGui.load() < 0 && clock.elapsed() < 60000) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  other.join();
  EXPECT_EQ(ranOnGui.load(), 1);
}

}  // namespace
}  // namespace zantrix::devicepage::test
