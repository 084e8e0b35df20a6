#include "ui/log_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <cstdio>
#include <string>

#include "ui/dialog_units.h"

namespace zantrix::ui {
namespace {

std::string Text(const QPlainTextEdit* pane) { return pane->toPlainText().toStdString(); }

class LogWindowTest : public ::testing::Test {
 protected:
  // Two loggers' panes, "Demo" and "Other".
  void AddTwo() {
    ASSERT_EQ(window_.AddPane("Demo"), 0);
    ASSERT_EQ(window_.AddPane("Other"), 1);
  }
  void Click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); }
  void ClickTab(int index) {
    QTabBar* bar = window_.tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
  }

  LogWindow window_;
};

TEST_F(LogWindowTest, Dialog132InDialogUnitsOfItsFont) {
  EXPECT_EQ(window_.windowTitle(), "Message");
  EXPECT_FALSE(window_.isVisible()) << "created hidden";
  ui::DialogUnits units(window_.font());
  EXPECT_EQ(window_.size(), units.Size(415, 249));
  struct Row {
    const char* objectName;
    QRect dialogUnits;
    const char* text;
  } rows[] = {
      {"button1", {362, 235, 50, 14}, "OK"},
      {"button2", {311, 235, 50, 14}, "Clear"},
      {"tabControl1006", {1, 3, 412, 243}, nullptr},
      {"edit1005", {4, 5, 405, 224}, nullptr},
  };
  for (const Row& r : rows) {
    auto* w = window_.findChild<QWidget*>(r.objectName);
    ASSERT_NE(w, nullptr) << r.objectName;
    const QRect& du = r.dialogUnits;
    EXPECT_EQ(w->geometry(), units.Rect(du.x(), du.y(), du.width(), du.height())) << r.objectName;
    if (r.text) {
      EXPECT_EQ(static_cast<QPushButton*>(w)->text(), r.text);
    }
  }
  EXPECT_TRUE(window_.findChild<QPushButton*>("button1")->isDefault());
  EXPECT_EQ(window_.tabBar()->shape(), QTabBar::RoundedSouth) << "tabs at the bottom";
  auto* edit = window_.findChild<QPlainTextEdit*>("edit1005");
  EXPECT_TRUE(edit->isHidden());
  EXPECT_TRUE(edit->isReadOnly());
}

TEST_F(LogWindowTest, PanesTakeTheTemplatesPlaceAndFontAndStayHidden) {
  AddTwo();
  auto* edit = window_.findChild<QPlainTextEdit*>("edit1005");
  EXPECT_EQ(window_.paneCount(), 2);
  EXPECT_EQ(window_.tabBar()->tabText(0), "Demo");
  EXPECT_EQ(window_.tabBar()->tabText(1), "Other");
  for (int i = 0; i < 2; ++i) {
    QPlainTextEdit* pane = window_.pane(i);
    EXPECT_EQ(pane->objectName(), QString("pane%1").arg(i));
    EXPECT_EQ(pane->property("controlId").toInt(), 1005 + i);
    EXPECT_EQ(pane->geometry(), edit->geometry());
    EXPECT_EQ(pane->font(), edit->font());
    EXPECT_TRUE(pane->isReadOnly());
    EXPECT_TRUE(pane->isHidden()) << "AddPane shows nothing";
    EXPECT_EQ(window_.pendingLength(i), 0);
  }
  EXPECT_EQ(window_.currentPane(), -1);
}

TEST_F(LogWindowTest, AnEleventhPaneIsRefused) {
  for (int i = 0; i < 10; ++i) EXPECT_EQ(window_.AddPane(std::to_string(i).c_str()), i);
  EXPECT_EQ(window_.AddPane("eleventh"), -1);
  EXPECT_EQ(window_.paneCount(), 10);
  EXPECT_EQ(window_.tabBar()->count(), 10);
  window_.WritePane(-1, "x");  // what a paneless logger would pass: ignored
  window_.WritePane(10, "x");
  window_.ShowPane(1, 10);  // shows the window as it is
  EXPECT_TRUE(window_.isVisible());
  EXPECT_EQ(window_.currentPane(), -1);
}

TEST_F(LogWindowTest, WritesOnTheWindowsThreadShowAtOnce) {
  AddTwo();
  window_.WritePane(1, "first\r\n");
  window_.WritePane(1, "second\r\n");
  EXPECT_EQ(Text(window_.pane(1)), "first\nsecond\n");
  EXPECT_EQ(Text(window_.pane(0)), "");
}

TEST_F(LogWindowTest, ShowPaneAndTabClicksSwapThePanes) {
  AddTwo();
  window_.ShowPane(1, 1);
  EXPECT_TRUE(window_.isVisible());
  EXPECT_EQ(window_.tabBar()->currentIndex(), 1);
  EXPECT_EQ(window_.currentPane(), 1);
  EXPECT_TRUE(window_.pane(1)->isVisible());
  EXPECT_FALSE(window_.pane(0)->isVisible());

  ClickTab(0);
  EXPECT_EQ(window_.currentPane(), 0);
  EXPECT_TRUE(window_.pane(0)->isVisible());
  EXPECT_FALSE(window_.pane(1)->isVisible());

  window_.ShowPane(0, 1);  // hide: panes and selection stay
  EXPECT_FALSE(window_.isVisible());
  EXPECT_EQ(window_.currentPane(), 0);
  EXPECT_EQ(window_.tabBar()->currentIndex(), 0);
  window_.ShowWindow(1);
  EXPECT_TRUE(window_.pane(0)->isVisible());
}

TEST_F(LogWindowTest, ShownBeforeAnyPaneWasChosenItShowsTheTabsAndNoPane) {
  AddTwo();
  window_.ShowWindow(1);
  EXPECT_TRUE(window_.isVisible());
  EXPECT_TRUE(window_.tabBar()->isVisible());
  EXPECT_FALSE(window_.pane(0)->isVisible());
  EXPECT_FALSE(window_.pane(1)->isVisible());
  EXPECT_EQ(window_.currentPane(), -1);
}

TEST_F(LogWindowTest, ClearAndEscapeEmptyOnlyTheSelectedPane) {
  AddTwo();
  window_.WritePane(0, "zero\r\n");
  window_.WritePane(1, "one\r\n");
  window_.ShowPane(1, 1);
  Click(window_.findChild<QPushButton*>("button2"));
  EXPECT_EQ(Text(window_.pane(1)), "");
  EXPECT_EQ(Text(window_.pane(0)), "zero\n");
  EXPECT_TRUE(window_.isVisible());

  ClickTab(0);
  window_.pane(0)->setFocus();
  QTest::keyClick(window_.pane(0), Qt::Key_Escape);
  EXPECT_EQ(Text(window_.pane(0)), "");
  EXPECT_TRUE(window_.isVisible()) << "Escape clears, it does not close";
  window_.WritePane(0, "again\r\n");
  EXPECT_EQ(Text(window_.pane(0)), "again\n");
}

TEST_F(LogWindowTest, ClearWithoutAnyTabDoesNothing) {
  window_.ShowWindow(1);
  Click(window_.findChild<QPushButton*>("button2"));
  EXPECT_TRUE(window_.isVisible());
}

TEST_F(LogWindowTest, OkEnterAndTheCloseBoxOnlyHide) {
  AddTwo();
  window_.WritePane(0, "kept\r\n");
  struct Row {
    const char* how;
    void (*hide)(LogWindow&);
  } rows[] = {
      {"OK", [](LogWindow& w) { QTest::mouseClick(w.findChild<QPushButton*>("button1"), Qt::LeftButton); }},
      {"Enter", [](LogWindow& w) { QTest::keyClick(w.pane(0), Qt::Key_Return); }},
      {"close box", [](LogWindow& w) { w.close(); }},
  };
  for (const Row& r : rows) {
    window_.ShowPane(1, 0);
    window_.pane(0)->setFocus();
    ASSERT_TRUE(window_.isVisible());
    r.hide(window_);
    EXPECT_FALSE(window_.isVisible()) << r.how;
    EXPECT_EQ(Text(window_.pane(0)), "kept\n") << r.how;
    EXPECT_EQ(window_.paneCount(), 2) << r.how;
  }
}

TEST_F(LogWindowTest, APaneKeepsTheNewestTextWithinItsLimit) {
  AddTwo();
  const int limit = LogWindow::kPaneTextLimit;
  // Lines: far more than the pane keeps.
  std::string last;
  for (int i = 0; i < 3 * limit / 40; ++i) {
    last = "line " + std::to_string(i) + " " + std::string(24, 'x') + "\r\n";
    window_.WritePane(0, last.c_str());
  }
  QTextDocument* doc = window_.pane(0)->document();
  EXPECT_LE(doc->characterCount(), limit);
  EXPECT_GT(doc->characterCount(), limit / 2);
  std::string text = Text(window_.pane(0));
  EXPECT_EQ(text.substr(text.size() - (last.size() - 1)), last.substr(0, last.size() - 2) + "\n");
  EXPECT_EQ(text.rfind("line ", 0), 0u) << "the oldest lines go whole";

  // Text that never ends its line goes on in further lines, and the pane still takes it.
  const std::string chunk(4000, 'y');
  for (int i = 0; i < 2 * limit / 4000; ++i) window_.WritePane(1, chunk.c_str());
  window_.WritePane(1, "end");
  doc = window_.pane(1)->document();
  EXPECT_LE(doc->characterCount(), limit);
  EXPECT_GT(doc->characterCount(), limit / 2);
  for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) ASSERT_LE(b.length() - 1, LogWindow::kPaneLineLimit);
  text = Text(window_.pane(1));
  EXPECT_EQ(text.substr(text.size() - 4), "yend");

  // A line that is exactly full goes on in the next one with the very next character.
  window_.WritePane(0, "\n");
  window_.WritePane(0, std::string(LogWindow::kPaneLineLimit, 'z').c_str());
  window_.WritePane(0, "!");
  text = Text(window_.pane(0));
  EXPECT_EQ(text.substr(text.size() - 3), "z\n!");
}

TEST_F(LogWindowTest, AFullPaneTrimsAChunkAtATimeNotOnEveryWrite) {
  AddTwo();
  QTextDocument* doc = window_.pane(0)->document();
  const std::string line = std::string(63, 'x') + "\n";
  int previous = 0, trims = 0, writes = 0;
  while (trims < 3 && writes < 100000) {
    window_.WritePane(0, line.c_str());
    ++writes;
    int now = doc->characterCount();
    if (now < previous) {
      ++trims;
      // Whole lines go, down to a chunk below the limit.
      EXPECT_LE(now, LogWindow::kPaneTextLimit - LogWindow::kPaneTrimChunk + 64);
      EXPECT_GT(now, LogWindow::kPaneTextLimit - LogWindow::kPaneTrimChunk - 64);
    }
    previous = now;
  }
  ASSERT_EQ(trims, 3);
  // Between two trims the pane took a chunk's worth of lines.
  EXPECT_GE(writes, LogWindow::kPaneTextLimit / 64 + 2 * (LogWindow::kPaneTrimChunk / 64) - 2);
}

TEST(LogWindowInstance, CreatedOnceAndDestroyedWithThePointer) {
  EXPECT_EQ(TheLogWindow(), nullptr);
  LogWindow* w = CreateTheLogWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(CreateTheLogWindow(), w);
  EXPECT_FALSE(w->isVisible());
  QPointer<LogWindow> watch(w);
  DestroyTheLogWindow();
  EXPECT_EQ(TheLogWindow(), nullptr);
  EXPECT_TRUE(watch.isNull());
  DestroyTheLogWindow();  // twice is harmless
}

// Text that waits for a window never shown is bounded as a pane is: the oldest whole lines
// go, and what the pane would have kept is still there.
TEST(LogWindowInstance, TextWaitingForTheWindowKeepsTheNewestLines) {
  LogWindowHost* host = PrepareTheLogWindow();
  ASSERT_EQ(host->AddPane("Demo"), 0);
  const int lines = static_cast<int>(LogWindowHost::kEarlyLimit / 16) + 5000;
  char line[32];
  for (int i = 0; i < lines; ++i) {
    std::snprintf(line, sizeof line, "line %09d\r\n", i);  // 16 bytes
    host->WritePane(0, line);
  }
  EXPECT_LE(host->earlyLength(0), LogWindowHost::kEarlyLimit);
  EXPECT_GT(host->earlyLength(0), LogWindowHost::kEarlyLimit - LogWindow::kPaneTrimChunk - 16);
  EXPECT_EQ(host->earlyLength(0) % 16, 0u) << "whole lines only";
  host->ShowWindow(1);
  LogWindow* window = TheLogWindow();
  ASSERT_NE(window, nullptr);
  const QTextDocument* document = window->pane(0)->document();
  EXPECT_LE(document->characterCount(), LogWindow::kPaneTextLimit);
  std::snprintf(line, sizeof line, "line %09d", lines - 1);
  EXPECT_EQ(document->lastBlock().previous().text().toStdString(), line);
  EXPECT_TRUE(document->firstBlock().text().startsWith("line ")) << "starts with a whole line";
  DestroyTheLogWindow();
}

}  // namespace
}  // namespace zantrix::ui
