// Requests from other threads: they reach the window as posted LogPaneEvents, with text
// waiting in the pane's bounded buffer until the window's thread takes it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTabBar>
#include <atomic>
#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "logging/log_window_pointer.h"
#include "logging/logger.h"
#include "logging/logging_fixtures.h"
#include "ui/log_window.h"

namespace zantrix::ui {
namespace {

std::string Text(const QPlainTextEdit* pane) { return pane->toPlainText().toStdString(); }
// The end of a long text, enough to see what went wrong.
std::string Tail(const std::string& text) { return "..." + text.substr(text.size() > 120 ? text.size() - 120 : 0); }

// Runs the window's event loop until done() holds; false once the deadline has passed
// without it.
bool RunEventsUntil(const std::function<bool()>& done, int deadlineMs = 30000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > deadlineMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// Runs f on a thread of its own and waits for it.
template <typename F>
void OnAnotherThread(F f) {
  std::thread(f).join();
}

// Records the window's private messages as they arrive.
class MessageLog : public QObject {
 public:
  struct Message {
    uint32_t message;
    int32_t wParam;
    int32_t lParam;
    bool operator==(const Message&) const = default;
  };
  std::vector<Message> seen;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    MarkEventReceived(event);
    if (event->type() == LogPaneEvent::kType) {
      auto* e = static_cast<LogPaneEvent*>(event);
      seen.push_back({e->message(), e->wParam(), e->lParam()});
    }
    return false;
  }
};

class LogWindowThreads : public ::testing::Test {
 protected:
  LogWindowThreads() {
    window_.AddPane("Demo");
    window_.AddPane("Other");
    window_.installEventFilter(&messages_);
  }
  void Run() { QCoreApplication::sendPostedEvents(); }

  LogWindow window_;
  MessageLog messages_;
};

TEST_F(LogWindowThreads, WritesWaitForTheWindowsThreadThenArriveTogetherInOrder) {
  OnAnotherThread([&] {
    window_.WritePane(1, "one\r\n");
    window_.WritePane(1, "two\r\n");
  });
  EXPECT_EQ(Text(window_.pane(1)), "") << "nothing before the window's thread runs";
  EXPECT_EQ(window_.pendingLength(1), 10);
  Run();
  EXPECT_EQ(Text(window_.pane(1)), "one\ntwo\n");
  EXPECT_EQ(window_.pendingLength(1), 0);
  // The second write rode with the first one's request.
  std::vector<MessageLog::Message> expected = {{0x46E, 1, 0}};
  EXPECT_EQ(messages_.seen, expected);
}

TEST_F(LogWindowThreads, AFullBufferKeepsTheFirst4095CharactersAndSaysWhatItDropped) {
  std::string written;
  OnAnotherThread([&] {
    for (int i = 0; i < 50; ++i) {
      std::string piece = std::string(99, static_cast<char>('a' + i % 26)) + "\n";
      written += piece;
      window_.WritePane(0, piece.c_str());
    }
  });
  EXPECT_EQ(window_.pendingLength(0), 4095);
  Run();
  // The notice is a line of its own where the text went missing, and says how much.
  const std::string shown = written.substr(0, 4095) + "\n[... 905 characters not shown]\n";
  EXPECT_EQ(Text(window_.pane(0)), shown);
  OnAnotherThread([&] { window_.WritePane(0, "after\n"); });
  Run();
  EXPECT_EQ(Text(window_.pane(0)), shown + "after\n") << "emptied, it takes text again";
}

TEST_F(LogWindowThreads, TextsThatStillFitAfterACutAreKeptAndNoLineBreakIsAdded) {
  const std::string euro = "\xE2\x82\xAC";
  std::string lines;
  for (int i = 0; i < 40; ++i) lines += std::string(99, 'a') + "\n";
  lines += std::string(93, 'a');  // 4093 bytes, the last line not ended
  OnAnotherThread([&] {
    window_.WritePane(0, lines.c_str());
    window_.WritePane(0, (euro + "tail").c_str());  // 2 bytes of room: none of it fits
    window_.WritePane(0, "x");                      // these still do
    window_.WritePane(0, "y");
    window_.WritePane(0, "z");  // the buffer is full now
  });
  EXPECT_EQ(window_.pendingLength(0), 4095);
  Run();
  const std::string shown = lines + "\n[... 6 characters not shown]\nxy";
  EXPECT_TRUE(Text(window_.pane(0)) == shown) << Tail(Text(window_.pane(0)));
  // Nobody ended the line with "xy": the next text goes on in it.
  OnAnotherThread([&] { window_.WritePane(0, "after"); });
  Run();
  EXPECT_TRUE(Text(window_.pane(0)) == shown + "after") << Tail(Text(window_.pane(0)));
}

TEST_F(LogWindowThreads, ADroppedCountIsInCharactersWithThousandsSeparated) {
  std::string accents;
  for (int i = 0; i < 499; ++i) accents += "\xC3\xA9";
  struct Row {
    std::string text;  // written 130 times before the window's thread runs
    size_t keptBytes;
    const char* count;
    const char* why;
  } rows[] = {
      {std::string(999, 'b') + "\n", 4095, "125,905", "130,000 written, 4095 kept"},
      // 999 bytes and 500 characters a text: 4 texts and 49 of the next 499 two-byte
      // characters fit in 4094 bytes, 2049 of 65,000 characters.
      {accents + "\n", 4094, "62,951", "characters, not bytes"},
  };
  for (int pane = 0; pane < 2; ++pane) {
    const Row& r = rows[pane];
    OnAnotherThread([&] {
      for (int i = 0; i < 130; ++i) window_.WritePane(pane, r.text.c_str());
    });
    Run();
    std::string all;
    for (int i = 0; i < 5; ++i) all += r.text;
    const std::string shown = all.substr(0, r.keptBytes) + "\n[... " + r.count + " characters not shown]\n";
    EXPECT_TRUE(Text(window_.pane(pane)) == shown) << r.why << ": " << Tail(Text(window_.pane(pane)));
  }
}

TEST(DroppedTextNotice, CountsWithCommasBetweenThousands) {
  struct Row {
    uint64_t count;
    const char* text;
  } rows[] = {
      {1, "[... 1 characters not shown]"},
      {999, "[... 999 characters not shown]"},
      {1000, "[... 1,000 characters not shown]"},
      {123456, "[... 123,456 characters not shown]"},
      {1234567, "[... 1,234,567 characters not shown]"},
      {18446744073709551615u, "[... 18,446,744,073,709,551,615 characters not shown]"},
  };
  for (const Row& r : rows) EXPECT_EQ(DroppedTextNotice(r.count).toStdString(), r.text) << r.count;
}

TEST_F(LogWindowThreads, ShowPaneFromAnotherThreadIsPostedAndDoneInOrder) {
  OnAnotherThread([&] { window_.ShowPane(1, 1); });
  EXPECT_FALSE(window_.isVisible());
  Run();
  EXPECT_TRUE(window_.isVisible());
  EXPECT_EQ(window_.currentPane(), 1);
  EXPECT_EQ(window_.tabBar()->currentIndex(), 1);
  EXPECT_TRUE(window_.pane(1)->isVisible());
  OnAnotherThread([&] {
    window_.WritePane(1, "x\n");
    window_.ShowPane(0, 1);
  });
  Run();
  EXPECT_FALSE(window_.isVisible());
  EXPECT_EQ(Text(window_.pane(1)), "x\n");
  std::vector<MessageLog::Message> expected = {{0x46E, 1, 2}, {0x46E, 1, 0}, {0x46E, 1, 1}};
  EXPECT_EQ(messages_.seen, expected);
}

TEST_F(LogWindowThreads, PanesAreOnlyMadeOnTheWindowsThread) {
  int32_t index = 0;
  OnAnotherThread([&] { index = window_.AddPane("late"); });
  EXPECT_EQ(index, -1);
  EXPECT_EQ(window_.paneCount(), 2);
  EXPECT_EQ(window_.tabBar()->count(), 2);
}

TEST_F(LogWindowThreads, ManyWritersNeverSplitATextAndKeepEachOnesOrder) {
  constexpr int kWriters = 4, kTexts = 3000;
  std::atomic<int> running{kWriters};
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int n = 0; n < kTexts; ++n) {
        std::string text = "w" + std::to_string(w) + " n" + std::to_string(n) + " ....\r\n";
        window_.WritePane(w % 2, text.c_str());
      }
      --running;
    });
  }
  // The window's thread keeps taking text while they write.
  bool ended = RunEventsUntil([&] { return running == 0; });
  for (auto& t : writers) t.join();
  ASSERT_TRUE(ended) << "the writers did not end in time";
  Run();

  static const QRegularExpression line(R"(^w(\d) n(\d+) \.\.\.\.$)");
  static const QRegularExpression notice(R"(^\[\.\.\. [\d,]+ characters not shown\]$)");
  size_t arrived = 0;
  for (int pane = 0; pane < 2; ++pane) {
    std::istringstream in(Text(window_.pane(pane)));
    int last[kWriters] = {-1, -1, -1, -1};
    for (std::string text; std::getline(in, text);) {
      // Where a full buffer dropped text, a notice stands on a line of its own after the
      // cut text; no text ever holds part of another.
      const QString q = QString::fromStdString(text);
      if (notice.match(q).hasMatch()) continue;
      const QRegularExpressionMatch m = line.match(q);
      if (!m.hasMatch()) {
        EXPECT_EQ(text.find('w', 1), std::string::npos) << "mixed: " << text;
        EXPECT_EQ(text.rfind('w', 0), 0u) << "not the start of a text: " << text;
        continue;
      }
      int w = m.captured(1).toInt(), n = m.captured(2).toInt();
      EXPECT_EQ(w % 2, pane);
      EXPECT_GT(n, last[w]) << "writer " << w << " out of order";
      last[w] = n;
      ++arrived;
    }
  }
  EXPECT_GT(arrived, 0u);
}

TEST_F(LogWindowThreads, WhatFitsIsNeverLost) {
  // Small enough for the buffers even if the window's thread never ran meanwhile.
  constexpr int kWriters = 4, kTexts = 40;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([&, w] {
      for (int n = 0; n < kTexts; ++n) window_.WritePane(0, ("w" + std::to_string(w) + "\n").c_str());
    });
  for (auto& t : writers) t.join();
  Run();
  std::string text = Text(window_.pane(0));
  for (int w = 0; w < kWriters; ++w) {
    std::string mark = "w" + std::to_string(w) + "\n";
    int count = 0;
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) ++count;
    EXPECT_EQ(count, kTexts) << "writer " << w;
  }
}

// Until its first show the window is not made: panes are handed out by number and their
// text waits, from any thread, to appear in the panes once it is shown.
TEST(LogWindowInstance, TextWrittenBeforeTheWindowIsMadeIsInItsPanes) {
  LogWindowHost* host = PrepareTheLogWindow();
  ASSERT_EQ(host->AddPane("Demo"), 0);
  ASSERT_EQ(host->AddPane("Other"), 1);
  host->WritePane(0, "early\r\n");
  OnAnotherThread([&] {
    EXPECT_EQ(host->AddPane("late"), -1) << "panes are made on the window's thread only";
    host->WritePane(1, "from a worker\r\n");
    host->ShowPane(0, 1);  // hiding a window never made makes none
  });
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(TheLogWindow(), nullptr);
  EXPECT_EQ(host->earlyLength(1), 15u);

  OnAnotherThread([&] { host->ShowPane(1, 1); });
  EXPECT_EQ(TheLogWindow(), nullptr) << "made on the window's thread";
  QCoreApplication::sendPostedEvents();
  LogWindow* window = TheLogWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->currentPane(), 1);
  ASSERT_EQ(window->paneCount(), 2);
  EXPECT_EQ(window->tabBar()->tabText(0), "Demo");
  EXPECT_EQ(window->tabBar()->tabText(1), "Other");
  EXPECT_EQ(Text(window->pane(0)), "early\n");
  EXPECT_EQ(Text(window->pane(1)), "from a worker\n");
  EXPECT_EQ(host->earlyLength(1), 0u);

  // From now on writes take the window's own way, after what waited.
  OnAnotherThread([&] { host->WritePane(1, "later\r\n"); });
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(Text(window->pane(1)), "from a worker\nlater\n");
  EXPECT_EQ(host->AddPane("Third"), 2);
  EXPECT_EQ(window->tabBar()->count(), 3);
  DestroyTheLogWindow();
  EXPECT_EQ(TheLogWindow(), nullptr);
}

// Through the real chain: a logger on a worker thread, the global pointer, the window; and
// the window going away while workers still print.
TEST(LogWindowThroughLoggers, WorkersPrintAndTheWindowGoesWhileTheyDo) {
  LogWindow* window = CreateTheLogWindow();
  test::TestOwner owner;
  auto* logger = new logging::Logger("Demo", &owner);
  ASSERT_EQ(logger->pane(), 0);
  OnAnotherThread([&] { logger->Print("from %s", "a worker"); });
  EXPECT_EQ(Text(window->pane(0)), "");
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(Text(window->pane(0)), "from a worker\n");

  std::atomic<bool> stop{false};
  std::vector<std::thread> workers;
  for (int i = 0; i < 3; ++i)
    workers.emplace_back([&] {
      while (!stop) {
        logger->Print("busy");
        logger->ShowLogWindow(0);
        // Each show request is an event of its own; a pause keeps three writers from
        // queueing them faster than one loaded core can take them.
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
    });
  // The window goes while they print: once their text has reached it.
  ASSERT_TRUE(RunEventsUntil([&] { return Text(window->pane(0)).find("busy") != std::string::npos; }))
      << "no worker's text arrived";
  DestroyTheLogWindow();  // waits for calls in flight; later ones find no window
  EXPECT_EQ(TheLogWindow(), nullptr);
  for (int i = 0; i < 1000; ++i) logger->Print("after");
  stop = true;
  for (auto& t : workers) t.join();
  EXPECT_EQ(logger->Release(), 0u);
}

}  // namespace
}  // namespace zantrix::ui
