#include "app/window_placement.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QScreen>

namespace zantrix::app {
namespace {

TEST(PlacementFor, FlagsPickEdgesOfTheWorkArea) {
  // The two rectangles differ on both axes, so each result shows which one a coordinate came from:
  // centred x is 50 + (900 - 200) / 2 = 400, bottom y is 30 + 700 - 100 = 630.
  const QRect screen(0, 0, 1000, 800);
  const QRect work(50, 30, 900, 700);  // a panel on the left and one on top
  const QSize frame(200, 100);
  struct Row {
    uint32_t flags;
    QPoint expected;
    const char* why;
  } rows[] = {
      {0x14, {50 + 350, 30 + 600}, "the start position: centred, bottom edge"},
      {0x0, {0, 0}, "no flag: the screen's corner, not the work area's"},
      {0x1 | 0x8, {50, 30}, "left, top"},
      {0x2 | 0x10, {50 + 700, 30 + 600}, "right, bottom"},
      {0x4 | 0x20, {50 + 350, 30 + 300}, "centred both ways"},
      {0x1, {50, 0}, "horizontal only: y = 0"},
      {0x10, {0, 30 + 600}, "vertical only: x = 0"},
      {0x1 | 0x2 | 0x4, {50, 0}, "left wins over right and centre"},
      {0x8 | 0x10 | 0x20, {0, 30}, "top wins over bottom and centre"},
  };
  for (const Row& r : rows) EXPECT_EQ(PlacementFor(frame, r.flags, work, screen), r.expected) << r.why;
}

TEST(PlacementFor, TheFrameCountsNotJustTheClientArea) {
  // A 200 x 100 client area under a 24-pixel title bar with 4-pixel borders.
  const QRect screen(0, 0, 1000, 800), work(0, 0, 1000, 760);
  // The frame is 208 x 128, so y should be 760 - 128 = 632 and x (1000 - 208) / 2 = 396.
  const QSize framed(200 + 8, 100 + 24 + 4);
  QPoint at = PlacementFor(framed, kPlaceHCenter | kPlaceBottom, work, screen);
  EXPECT_EQ(at.y() + framed.height(), 760) << "the frame's bottom on the work area's bottom";
  EXPECT_EQ(at.x() + framed.width() / 2, 500);
}

// A frame larger than the work area keeps its title bar in it: the corner the flags place
// would lie above or left of the area.
TEST(PlacementFor, AFrameLargerThanTheWorkAreaKeepsItsTopLeftCornerInIt) {
  const QRect screen(0, 0, 800, 450), work(0, 20, 800, 430);  // a panel on top
  const QSize wide(820, 200), tall(300, 500);
  EXPECT_EQ(PlacementFor(wide, kPlaceHCenter | kPlaceBottom, work, screen), QPoint(0, 20 + 430 - 200));
  EXPECT_EQ(PlacementFor(wide, kPlaceRight | kPlaceTop, work, screen), QPoint(0, 20));
  EXPECT_EQ(PlacementFor(tall, kPlaceHCenter | kPlaceBottom, work, screen), QPoint((800 - 300) / 2, 20));
  EXPECT_EQ(PlacementFor(tall, kPlaceVCenter, work, screen), QPoint(0, 20)) << "no horizontal flag: x = 0";
}

TEST(PlaceWindow, PlacedAgainOnceTheFrameIsKnown) {
  // The offscreen platform, like X11, gives a window its frame only when it is shown.
  QDialog window;
  window.resize(300, 120);
  PlaceWindow(&window, kPlaceHCenter | kPlaceBottom);
  QScreen* screen = window.screen();
  ASSERT_NE(screen, nullptr);
  const QRect work = screen->availableGeometry();
  window.show();
  QDeadlineTimer deadline(3000);
  // QRect::bottom() is top + height - 1, hence the + 1 to get the edge itself.
  auto bottom = [&] { return window.frameGeometry().bottom() + 1; };
  // Running out of time is no failure here; the checks after the loop decide.
  while (bottom() != work.bottom() + 1 && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  if (window.frameGeometry().size() == window.size())
    GTEST_SKIP() << "this platform gives the window no frame; placement is the client area's";
  EXPECT_EQ(bottom(), work.bottom() + 1) << "the frame ends on the work area's bottom edge";
  EXPECT_EQ(window.frameGeometry().topLeft(),
            PlacementFor(window.frameGeometry().size(), kPlaceHCenter | kPlaceBottom, work, screen->geometry()));
}

TEST(PlaceWindow, AVisibleFramedWindowIsPlacedAtOnce) {
  QDialog window;
  window.resize(200, 80);
  window.show();
  QCoreApplication::processEvents();
  PlaceWindow(&window, kPlaceLeft | kPlaceTop);
  const QRect work = window.screen()->availableGeometry();
  EXPECT_EQ(window.frameGeometry().topLeft(), work.topLeft());
}

}  // namespace
}  // namespace zantrix::app
