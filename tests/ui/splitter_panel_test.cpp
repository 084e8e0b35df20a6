/*
 * Drives a splitter panel through tab calls, resizes and hand-built mouse events, and checks the
 * calls it makes into its views and the state of its two split bars. The views are fakes that
 * write into one shared list, so a test can compare the order of calls across views. Tests usually
 * clear that list after their setup and then compare it whole, which makes an extra call fail as
 * surely as a missing one. The drag tests need no views: they follow a press, moves and a release
 * through the drag mode, the feedback bars and the final split positions.
 */
#include "ui/pages/splitter_panel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <stdexcept>
#include <string>
#include <vector>

#include "ui/artwork.h"
#include "ui/widget_util.h"

namespace zantrix::ui {
namespace {

// Records the calls the panel makes into its views, as "name: index, arguments".
class RecordingViews : public zx::ViewProvider {
 public:
  // The list is borrowed, not owned, and has to outlive the view.
  explicit RecordingViews(std::string name, std::vector<std::string>* calls) : name_(std::move(name)), calls_(calls) {}
  bool throwOnShow = false;

  zx::HResult ZX_CALL QueryInterface(const zx::Guid*, void**) override { return zx::E_NOINTERFACE; }
  // The panel holds no reference: these must never be called.
  uint32_t ZX_CALL AddRef() override { return Record("AddRef"), 2; }
  uint32_t ZX_CALL Release() override { return Record("Release"), 1; }
  int32_t ZX_CALL GetViewCount() override { return 0; }
  zx::HResult ZX_CALL Reserved4() override { return zx::E_NOTIMPL; }
  zx::HResult ZX_CALL Reserved5() override { return zx::E_NOTIMPL; }
  zx::HResult ZX_CALL CreateView(int32_t, zx::ZxWindow, zx::Rect) override { return Record("CreateView"); }
  zx::HResult ZX_CALL DestroyView(int32_t) override { return Record("DestroyView"); }
  // Moving view 3 to a 640 by 480 area at the origin is recorded as "Move 3 0,0,640,480", after
  // the view's name.
  zx::HResult ZX_CALL MovePanelView(int32_t index, zx::Rect a) override {
    return Record("Move " + std::to_string(index) + " " + std::to_string(a.left) + "," + std::to_string(a.top) + "," +
                  std::to_string(a.right) + "," + std::to_string(a.bottom));
  }
  zx::HResult ZX_CALL GetViewInfo(int32_t, zx::ViewInfo*) override { return Record("GetViewInfo"); }
  zx::HResult ZX_CALL ShowPanelView(int32_t index, int32_t show) override {
    Record("Show " + std::to_string(index) + " " + std::to_string(show));
    // Thrown only after the call is recorded, so a test can tell a view that failed from one that
    // wasn't called.
    if (throwOnShow) throw std::runtime_error("view failed");
    return zx::S_OK;
  }

 private:
  // Returns S_OK so that the interface methods can record and succeed in one statement.
  zx::HResult Record(const std::string& call) {
    calls_->push_back(name_ + ": " + call);
    return zx::S_OK;
  }
  std::string name_;
  std::vector<std::string>* calls_;
};

using Calls = std::vector<std::string>;

// Gives the text form of a rectangle starting at the origin, in the same layout MovePanelView
// records.
std::string Area(int right, int bottom) { return "0,0," + std::to_string(right) + "," + std::to_string(bottom); }

// button is the one whose state changed and buttons are those held afterwards. A press therefore
// passes left for both, a drag passes no changed button with left held, and a release passes left
// with none held. sendEvent delivers at once, so the panel's state can be checked on the next
// line.
void Mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
  QMouseEvent event(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, buttons, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &event);
}
void Press(QWidget* w, QPoint at) { Mouse(w, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton); }
void Drag(QWidget* w, QPoint at) { Mouse(w, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton); }
void Release(QWidget* w, QPoint at) { Mouse(w, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton); }

// The owner widget deletes the panel as its child. Members go in reverse order, so the views and
// the list are gone before the owner and the panel are; a panel destructor that called into a view
// would reach a destroyed object.
class SplitterPanelTest : public testing::Test {
 protected:
  QWidget owner;
  SplitterPanel* panel = new SplitterPanel(&owner);
  Calls calls;
  RecordingViews a{"A", &calls};
  RecordingViews b{"B", &calls};
  RecordingViews c{"C", &calls};
};

TEST_F(SplitterPanelTest, HiddenToolWindowWithItsStrip) {
  EXPECT_EQ(panel->windowTitle(), "Zantrix View");
  EXPECT_TRUE(panel->isWindow());
  EXPECT_EQ(panel->windowType(), Qt::Tool);
  EXPECT_EQ(panel->parentWidget(), &owner);
  EXPECT_FALSE(panel->isVisible());
  EXPECT_FALSE(panel->className().isEmpty());
  EXPECT_EQ(panel->frameGeometry().topLeft(), QPoint(0, 0));

  Toolbar* toolbar = panel->toolbar();
  ASSERT_NE(toolbar, nullptr);
  EXPECT_EQ(toolbar->id(), 200);
  EXPECT_EQ(panel->stripHeight(), toolbar->height());
  EXPECT_GT(panel->stripHeight(), 0);
  EXPECT_EQ(panel->size(), QSize(640, 480 + panel->stripHeight()));

  ASSERT_EQ(toolbar->buttonCount(), 4);
  const uint32_t commands[] = {900, 901, 902};
  const int images[] = {kImageCascade, kImageStacked, kImageGrid};
  ImageList normal = ImageList::Load(kBitmapNormal);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    QToolButton* button = toolbar->ButtonAt(i);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(toolbar->CommandAt(i), commands[i]);
    EXPECT_TRUE(button->text().isEmpty());
    EXPECT_TRUE(button->isEnabled());
    // QIcon has no equality operator, so both icons are rendered at 16 pixels and compared as
    // images.
    EXPECT_EQ(button->icon().pixmap(16).toImage(), normal.Icon(images[i]).pixmap(16).toImage());
  }
  EXPECT_EQ(toolbar->ButtonAt(3), nullptr) << "the fourth entry is a separator";

  QTabBar* tabs = panel->viewTabs();
  EXPECT_EQ(tabs->objectName(), "tabs201");
  EXPECT_EQ(tabs->shape(), QTabBar::RoundedSouth);
  EXPECT_EQ(tabs->font().family(), "Verdana");
  EXPECT_DOUBLE_EQ(tabs->font().pointSizeF(), 8.5);

  EXPECT_EQ(panel->splitX(), 2);
  EXPECT_EQ(panel->splitY(), 2);
  // The half width counts pixels on either side of the centre line, so a bar is 2 + 1 + 2 = 5
  // pixels thick, as the drag tests show.
  EXPECT_EQ(panel->halfWidth(), 2);
  EXPECT_EQ(panel->dragMode(), 0);
  EXPECT_EQ(panel->currentView(), 0);
  EXPECT_NE(panel->Handle(), 0u);
  EXPECT_EQ(panel->Handle(), static_cast<zx::ZxWindow>(panel->winId()));
}

// The height is reduced by a constant: 502 - 22 = 480, whatever the strip measures. ToRect gives
// edges just past the area, hence right is 300 where QRect::right() would say 299.
TEST_F(SplitterPanelTest, ViewAreaLeavesAFixed22) {
  panel->resize(300, 502);
  QRect area;
  EXPECT_EQ(panel->GetViewArea(&area), 1);
  zx::Rect r = ToRect(area);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.right, 300);
  EXPECT_EQ(r.bottom, 480);
}

TEST_F(SplitterPanelTest, AddedTabGoesFirstAndHidesTheCurrentView) {
  EXPECT_EQ(panel->AddViewTab("one", &a, 0), 1);
  EXPECT_EQ(calls, Calls{}) << "no view to hide yet, and the new one is neither placed nor shown";
  // The last argument is the provider's own number for the view, not a tab position: this tab
  // lands at position 0 and keeps view index 3.
  EXPECT_EQ(panel->AddViewTab("two", &b, 3), 1);
  EXPECT_EQ(calls, Calls{"A: Show 0 0"});

  QTabBar* tabs = panel->viewTabs();
  ASSERT_EQ(tabs->count(), 2);
  EXPECT_EQ(tabs->tabText(0), "two");
  EXPECT_EQ(panel->TabData(0).provider, &b);
  EXPECT_EQ(panel->TabData(0).index, 3);
  EXPECT_EQ(tabs->tabText(1), "one");
  EXPECT_EQ(panel->TabData(1).provider, &a);
  EXPECT_EQ(panel->currentView(), 0);
  EXPECT_EQ(tabs->currentIndex(), 0);
}

TEST_F(SplitterPanelTest, SelectingATabSwapsTheViews) {
  panel->AddViewTab("one", &a, 0);
  panel->AddViewTab("two", &b, 3);
  calls.clear();

  // The change is made on the strip itself, as a click would do, so the panel has to follow the
  // tab bar.
  panel->viewTabs()->setCurrentIndex(1);
  const int h = panel->height() - panel->stripHeight();
  // The order matters here: the old view is hidden first, and the new one gets its place before it
  // is shown, so it never appears at a stale size.
  EXPECT_EQ(calls, (Calls{"B: Show 3 0", "A: Move 0 " + Area(640, h), "A: Show 0 1"}));
  EXPECT_EQ(panel->currentView(), 1);
}

TEST_F(SplitterPanelTest, RemovingTabs) {
  panel->AddViewTab("a", &a, 0);
  panel->AddViewTab("b", &b, 0);
  panel->AddViewTab("c", &c, 0);  // tabs c, b, a
  // Selects b in the middle, with one tab on either side, so that removing c shifts the shown
  // view's position.
  panel->viewTabs()->setCurrentIndex(1);
  calls.clear();

  // Both provider and index must match for a tab to go. The return value is 1 even when nothing
  // matched, so it doesn't tell whether a tab was removed.
  EXPECT_EQ(panel->RemoveViewTab(&a, 7), 1);
  EXPECT_EQ(panel->viewTabs()->count(), 3) << "no tab of (a, 7)";

  // Taking away position 0 moves b from 1 to 0. currentView must follow it down without hiding or
  // showing anything, because b is still the view on the screen.
  panel->RemoveViewTab(&c, 0);
  EXPECT_EQ(panel->viewTabs()->count(), 2);
  EXPECT_EQ(panel->TabData(0).provider, &b);
  EXPECT_EQ(panel->currentView(), 0) << "still b, the view on the screen";
  EXPECT_EQ(calls, Calls{});

  // Removing the shown view's tab shows the one the strip selects in its place.
  panel->RemoveViewTab(&b, 0);
  const int h = panel->height() - panel->stripHeight();
  // B gets no hide call when its own tab is removed; only its successor A is placed and shown.
  EXPECT_EQ(calls, (Calls{"A: Move 0 " + Area(640, h), "A: Show 0 1"}));
  EXPECT_EQ(panel->currentView(), 0);
  calls.clear();

  panel->RemoveViewTab(&a, 0);
  EXPECT_EQ(panel->viewTabs()->count(), 0);
  EXPECT_EQ(calls, Calls{});
  panel->resize(400, 300);
  // currentView still reads 0 with no tabs, so the panel has to check that a tab exists there
  // before hiding its view.
  panel->AddViewTab("again", &a, 1);
  EXPECT_EQ(calls, Calls{}) << "no tab left at currentView to hide";
}

TEST_F(SplitterPanelTest, RemovesOnlyTheFirstOfEqualTabs) {
  panel->AddViewTab("x", &a, 2);
  panel->AddViewTab("y", &a, 2);
  // New tabs go in front, so the strip reads y, x. The search starts at the left and takes y,
  // leaving x.
  panel->RemoveViewTab(&a, 2);
  ASSERT_EQ(panel->viewTabs()->count(), 1);
  EXPECT_EQ(panel->viewTabs()->tabText(0), "x");
}

TEST_F(SplitterPanelTest, ResizeKeepsTheStripAtTheBottomAndMovesTheCurrentView) {
  // Qt holds back resize events for a hidden widget until it is shown, so the panel must be up for
  // the resizes below to take effect at once.
  panel->show();
  const int cx = panel->toolbar()->width(), cy = panel->toolbar()->height();

  panel->resize(500, 400);
  EXPECT_EQ(calls, Calls{}) << "no tab: only the strip moves";
  EXPECT_EQ(panel->toolbar()->geometry(), QRect(0, 400 - cy, cx, cy));
  EXPECT_EQ(panel->viewTabs()->geometry(), QRect(cx, 400 - cy, 500 - cx, cy));

  panel->AddViewTab("one", &a, 0);
  panel->AddViewTab("two", &b, 5);
  calls.clear();
  panel->resize(700, 350);
  // Only b is moved, being the current view, and it isn't shown again. The hidden view a gets no
  // call; it is placed when its tab is selected.
  EXPECT_EQ(calls, Calls{"B: Move 5 " + Area(700, 350 - cy)});
  EXPECT_EQ(panel->toolbar()->geometry(), QRect(0, 350 - cy, cx, cy));
  EXPECT_EQ(panel->viewTabs()->geometry(), QRect(cx, 350 - cy, 700 - cx, cy));
}

TEST_F(SplitterPanelTest, AViewThatThrowsDoesNotStopThePanel) {
  a.throwOnShow = true;
  panel->AddViewTab("one", &a, 0);
  // Adding the second tab hides A, which throws. The panel must swallow the exception and finish
  // the insertion, so the call still returns 1.
  EXPECT_EQ(panel->AddViewTab("two", &b, 0), 1);
  EXPECT_EQ(calls, Calls{"A: Show 0 0"});
  EXPECT_EQ(panel->viewTabs()->count(), 2);
  EXPECT_EQ(panel->currentView(), 0);
}

TEST_F(SplitterPanelTest, DraggingTheCrossingMovesBothBars) {
  panel->resize(400, 300);
  panel->show();
  // Both bars start at 2 and reach two pixels to each side. The point (3, 1) is one pixel off each
  // centre line, so it takes both bars.
  Press(panel, {3, 1});
  EXPECT_EQ(panel->dragMode(), 3);
  Drag(panel, {100, 80});
  EXPECT_EQ(panel->lastX(), 100);
  EXPECT_EQ(panel->lastY(), 80);
  // The bars are centred on the last mouse position: 100 - 2 = 98 and 80 - 2 = 78, each 5 pixels
  // thick and running the full length of the panel.
  EXPECT_EQ(panel->FeedbackBars(), (std::vector<QRect>{QRect(98, 0, 5, 300), QRect(0, 78, 400, 5)}));
  Release(panel, {120, 90});
  EXPECT_EQ(panel->dragMode(), 0);
  // The split positions come from the release point, not from the last move at (100, 80).
  EXPECT_EQ(panel->splitX(), 120);
  EXPECT_EQ(panel->splitY(), 90);
}

TEST_F(SplitterPanelTest, ReleasingTheHorizontalBarDrawsBothUntilAResize) {
  panel->resize(400, 300);
  panel->show();
  // At y = 4 the press is exactly two pixels from the centre line at 2, which still counts as a
  // hit. x = 200 is far from the vertical bar, so only the horizontal one moves.
  Press(panel, {200, 4});
  EXPECT_EQ(panel->dragMode(), 1);
  Drag(panel, {200, 150});
  EXPECT_EQ(panel->FeedbackBars(), (std::vector<QRect>{QRect(0, 148, 400, 5)}));
  Release(panel, {200, 150});
  EXPECT_EQ(panel->FeedbackBars(), (std::vector<QRect>{QRect(0, 0, 5, 300), QRect(0, 148, 400, 5)}))
      << "the vertical bar is drawn at its old place too";

  // The drawn bars are white dots on the black client area.
  QImage shot = panel->grab().toImage();
  EXPECT_EQ(QColor(shot.pixel(300, 300 - panel->stripHeight() - 20)), QColor(Qt::black));
  int white = 0;
  // Counts white pixels along the top row of the horizontal bar, which covers y from 148 to 152.
  // The wide bounds ask for a broken line without fixing the exact pattern.
  for (int x = 0; x < 400; ++x) white += QColor(shot.pixel(x, 148)) == QColor(Qt::white);
  EXPECT_GT(white, 100);
  EXPECT_LT(white, 300) << "dotted, not solid";

  panel->resize(420, 300);
  EXPECT_TRUE(panel->FeedbackBars().empty());
  EXPECT_EQ(panel->splitY(), 150) << "positions outlive the repaint";
}

TEST_F(SplitterPanelTest, PressesThatStartNoDrag) {
  panel->resize(400, 300);
  Press(panel, {5, 100});  // 3 px right of the vertical bar, far from the horizontal one
  EXPECT_EQ(panel->dragMode(), 0);
  // The point (2, 2) is the centre of the crossing, where a left press would take both bars, so
  // only the button or the event type can be what prevents the drag.
  Mouse(panel, QEvent::MouseButtonPress, {2, 2}, Qt::RightButton, Qt::RightButton);
  EXPECT_EQ(panel->dragMode(), 0);
  Mouse(panel, QEvent::MouseButtonDblClick, {2, 2}, Qt::LeftButton, Qt::LeftButton);
  EXPECT_EQ(panel->dragMode(), 0) << "a double-click starts no drag";
}

TEST_F(SplitterPanelTest, ALostReleaseEndsWithTheNextLeftRelease) {
  panel->resize(400, 300);
  panel->show();
  Press(panel, {2, 100});
  ASSERT_EQ(panel->dragMode(), 2);
  // The button went up elsewhere; the moves still carry the bar.
  Mouse(panel, QEvent::MouseMove, {50, 60}, Qt::NoButton, Qt::NoButton);
  // The move reports no button held, yet the position follows. A drag is governed by the drag mode
  // alone, not by the buttons in the move events.
  EXPECT_EQ(panel->lastX(), 50);
  Mouse(panel, QEvent::MouseButtonRelease, {60, 60}, Qt::RightButton, Qt::NoButton);
  EXPECT_EQ(panel->dragMode(), 2) << "only a left release ends it";
  // A press that hits nothing must leave the mode as it is. Resetting it to 0 here would make the
  // release below end no drag, and splitX would stay at 2.
  Press(panel, {200, 200});  // hits no bar: the drag goes on
  Release(panel, {70, 60});
  EXPECT_EQ(panel->dragMode(), 0);
  EXPECT_EQ(panel->splitX(), 70);
}

}  // namespace
}  // namespace zantrix::ui
