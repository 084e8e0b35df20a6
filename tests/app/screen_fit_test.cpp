// The main window and the log window on their screen, shown: run on a desktop at 100 %, where
// both keep the size of their templates, and at 200 % on screens too small for them (the
// Laptop200 and Small200 runs, tests/app/CMakeLists.txt), where each frame stays inside the
// screen's available area and nothing of the window lies outside its client area.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTreeWidget>

#include "app/main_dialog.h"
#include "devicepage/home_page.h"
#include "extensions/extension_registry.h"
#include "support/scripted_prompts.h"
#include "support/temp_dir.h"
#include "ui/dialog_units.h"
#include "ui/log_window.h"
#include "ui/page_tab_control.h"
#include "ui/page_tree.h"
#include "ui/toolbar.h"

namespace zantrix::app {
namespace {

// The screen of this run, as tests/support/CMakeLists.txt names it: "desktop" (1920 x 1080
// at 100 %), "laptop" (1600 x 900) or "small" (1280 x 720), those two at 200 %.
QString ScreenName() { return QGuiApplication::primaryScreen()->name(); }

// Shows window and checks it against its screen. wanted is its template's size, which it
// keeps when smaller is false; else the window is smaller and its frame fills no more than
// the available area.
void ExpectFitted(QWidget& window, QSize wanted, bool smaller) {
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const QRect area = window.screen()->availableGeometry();
  const QRect frame = window.frameGeometry();
  const QSize framing = frame.size() - window.size();
  SCOPED_TRACE(QStringLiteral("%1: area %2x%3, frame %4x%5 at %6,%7, template %8x%9")
                   .arg(ScreenName())
                   .arg(area.width())
                   .arg(area.height())
                   .arg(frame.width())
                   .arg(frame.height())
                   .arg(frame.x())
                   .arg(frame.y())
                   .arg(wanted.width())
                   .arg(wanted.height())
                   .toStdString());
  const bool fits =
      wanted.width() + framing.width() <= area.width() && wanted.height() + framing.height() <= area.height();
  ASSERT_EQ(fits, !smaller) << "the screen of this run is meant to be " << (smaller ? "too small" : "large enough");
  EXPECT_TRUE(area.contains(frame)) << "the frame lies inside the available area";
  if (smaller) {
    EXPECT_LE(window.width(), wanted.width());
    EXPECT_LE(window.height(), wanted.height());
  } else {
    EXPECT_EQ(window.size(), wanted) << "the template's size where it fits";
  }
  EXPECT_EQ(window.minimumSize(), window.maximumSize()) << "still of a fixed size";
}

// child lies whole inside window's client area.
void ExpectInside(const QWidget& window, const QWidget* child, const char* what) {
  ASSERT_NE(child, nullptr) << what;
  const QRect in(child->mapTo(&window, QPoint(0, 0)), child->size());
  EXPECT_TRUE(window.rect().contains(in)) << what << " at " << in.x() << "," << in.y() << " " << in.width() << "x"
                                          << in.height() << " in " << window.width() << "x" << window.height();
  EXPECT_GT(in.width(), 0) << what;
  EXPECT_GT(in.height(), 0) << what;
}

TEST(ScreenFit, TheMainWindowFitsItsScreenWithItsTabsToolBarAndPageArea) {
  test::TempDir dir;
  test::ScopedWorkingFolder work(dir.path());
  test::ScriptedPrompts prompts;
  AppEnvironment environment;
  environment.executableFolder = dir.path() + "/";
  environment.prompts = &prompts;
  extensions::ExtensionRegistry registry(dir.path() + "/");
  MainDialog dialog(environment, registry);
  dialog.Create();
  dialog.Initialise();
  // 1600 x 900 at 200 % is narrower than the main window; 1280 x 720 is lower than it as well.
  ExpectFitted(dialog, ui::DialogUnits(dialog.font()).Size(465, 135), ScreenName() != "desktop");
  ExpectInside(dialog, dialog.tabControl(), "the tab control");
  ExpectInside(dialog, dialog.MainToolbar(), "the main tool bar");
  ExpectInside(dialog, dialog.homePage()->treeView(), "the Home tree");
  QRect area;
  dialog.GetPageArea(&area);
  EXPECT_TRUE(dialog.rect().contains(area)) << "the page area";
  EXPECT_GT(area.width(), 0);
  dialog.Destroy();
}

TEST(ScreenFit, TheLogWindowFitsItsScreenAndKeepsItsButtonsAndPanes) {
  ui::LogWindow window;
  const int32_t pane = window.AddPane("Card");
  ASSERT_EQ(pane, 0);
  window.WritePane(pane, "one line\r\n");
  // The log window is smaller: only 1280 x 720 at 200 % is too small for it.
  ExpectFitted(window, ui::DialogUnits(window.font()).Size(415, 249), ScreenName() == "small");
  ExpectInside(window, window.findChild<QPushButton*>("button1"), "OK");
  ExpectInside(window, window.findChild<QPushButton*>("button2"), "Clear");
  ExpectInside(window, window.tabBar(), "the tab strip");
  ExpectInside(window, window.pane(pane), "the pane");
  EXPECT_EQ(window.pane(pane)->geometry(), window.findChild<QPlainTextEdit*>("edit1005")->geometry());
  // Shown again, as the log window is, it keeps its place.
  const QSize shown = window.size();
  window.hide();
  window.show();
  EXPECT_EQ(window.size(), shown);
}

}  // namespace
}  // namespace zantrix::app
