/*
 * Drives a two-bar splitter through whole drags with plain coordinates and no window. Each table
 * row starts from its own SplitterState, which the hit test reads and the press, move and release
 * calls then work on in that order. The checks after each step cover the drag mode, the bar
 * positions and the rectangles to draw, against a client area whose right and bottom edges are
 * exclusive.
 */
#include "ui/pages/splitter_rules.h"

#include <gtest/gtest.h>

#include <vector>

namespace zantrix::ui {
namespace {

// left 10, top 20, right 410, bottom 320 (right and bottom just outside).
constexpr SplitterClient kClient{10, 20, 410, 320};

struct DragRow {
  const char* why;
  int32_t startX, startY;  // splitX, splitY before the press
  int32_t pressX, pressY;
  int32_t moveX, moveY;
  int32_t releaseX, releaseY;
  int32_t mode;        // dragMode the press starts (0: none, and nothing changes)
  int32_t endX, endY;  // splitX, splitY after the release
};

// The snap targets put a bar flush with the client edge: a bar is 5 px wide with its position in
// the middle, so 12 covers 10 to 14 and 407 covers 405 to 409. The limit rows sit on both sides of
// a bound, such as a release at 21, which snaps to 12, and one at 22, which stays.
const DragRow kRows[] = {
    {"2 px right of the vertical bar hits it", 100, 200, 102, 50, 150, 60, 150, 60, 2, 150, 200},
    {"3 px right does not", 100, 200, 103, 50, 150, 60, 150, 60, 0, 100, 200},
    {"2 px left hits, bound included", 100, 200, 98, 50, 150, 60, 150, 60, 2, 150, 200},
    {"2 px below the horizontal bar hits it", 100, 200, 300, 202, 50, 250, 50, 250, 1, 100, 250},
    {"3 px above does not", 100, 200, 300, 197, 50, 250, 50, 250, 0, 100, 200},
    {"the crossing drags both", 100, 200, 101, 199, 60, 90, 200, 150, 3, 200, 150},
    {"moves are not limited, the release snaps", 100, 200, 100, 200, -50, 900, -50, 900, 3, 12, 317},
    {"vertical released at left + 11 snaps to left + 2", 100, 200, 100, 50, 0, 0, 21, 50, 2, 12, 200},
    {"at left + 12 it stays", 100, 200, 100, 50, 0, 0, 22, 50, 2, 22, 200},
    {"at right - 12 it snaps to right - 3", 100, 200, 100, 50, 0, 0, 398, 50, 2, 407, 200},
    {"at right - 13 it stays", 100, 200, 100, 50, 0, 0, 397, 50, 2, 397, 200},
    {"horizontal released at top + 11 snaps to top + 2", 100, 200, 300, 200, 0, 0, 300, 31, 1, 100, 22},
    {"at top + 12 it stays", 100, 200, 300, 200, 0, 0, 300, 32, 1, 100, 32},
    {"at bottom - 12 it snaps to bottom - 3", 100, 200, 300, 200, 0, 0, 300, 308, 1, 100, 317},
    {"at bottom - 13 it stays", 100, 200, 300, 200, 0, 0, 300, 307, 1, 100, 307},
    {"the release snaps the bar not dragged too", 100, 5, 100, 50, 0, 0, 200, 50, 2, 200, 22},
};

TEST(SplitterRules, PressMoveRelease) {
  for (const DragRow& row : kRows) {
    SCOPED_TRACE(row.why);
    SplitterState s;
    s.splitX = row.startX;
    s.splitY = row.startY;

    EXPECT_EQ(SplitterHitMode(s, row.pressX, row.pressY), row.mode);
    EXPECT_EQ(SplitterPress(s, row.pressX, row.pressY), row.mode != 0);
    EXPECT_EQ(s.dragMode, row.mode);

    SplitterMove(s, row.moveX, row.moveY);
    if (row.mode != 0) {
      EXPECT_EQ(s.lastX, row.moveX);
      EXPECT_EQ(s.lastY, row.moveY);
      // The dragged bars, and only they, follow the mouse.
      std::vector<BarRect> during;
      // Mode 1 drags the horizontal bar, 2 the vertical one and 3 both, so a bar is left out only
      // in the other one's mode. The vertical bar comes first, and the vector comparison depends
      // on that order.
      if (row.mode != 1) during.push_back(VerticalBar(row.moveX, 2, kClient));
      if (row.mode != 2) during.push_back(HorizontalBar(row.moveY, 2, kClient));
      EXPECT_EQ(SplitterFeedback(s, false, kClient), during);
    }

    // With no drag under way the release reports false and the split keeps its start position.
    EXPECT_EQ(SplitterRelease(s, row.releaseX, row.releaseY, kClient), row.mode != 0);
    EXPECT_EQ(s.dragMode, 0);
    EXPECT_EQ(s.splitX, row.endX);
    EXPECT_EQ(s.splitY, row.endY);
    if (row.mode != 0) {
      // Both bars are drawn once the drag ends, whichever was dragged.
      std::vector<BarRect> after{VerticalBar(row.endX, 2, kClient), HorizontalBar(row.endY, 2, kClient)};
      EXPECT_EQ(SplitterFeedback(s, true, kClient), after);
    }
  }
}

TEST(SplitterRules, BarsCoverHalfWidthEachSide) {
  // 100 - 2 = 98 is the first column covered, and 100 + 2 + 1 = 103 is the exclusive right edge.
  EXPECT_EQ(VerticalBar(100, 2, kClient), (BarRect{98, 20, 103, 320}));
  EXPECT_EQ(HorizontalBar(50, 2, kClient), (BarRect{10, 48, 410, 53}));
}

}  // namespace
}  // namespace zantrix::ui
