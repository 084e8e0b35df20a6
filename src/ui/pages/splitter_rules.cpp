/*
 * Turns mouse positions into splitter state and splitter state into rectangles, with no window
 * involved. A press picks the mode through the hit test, moves change just the feedback position,
 * and the release commits the position, ends the drag and snaps. The state belongs to the caller
 * and is passed to each call.
 */
#include "ui/pages/splitter_rules.h"

namespace zantrix::ui {

int32_t SplitterHitMode(const SplitterState& s, int32_t x, int32_t y) {
  // With splitX 2 and halfWidth 2, x from 0 to 4 hits: the same five columns that VerticalBar
  // covers.
  bool vertical = s.splitX - s.halfWidth <= x && x <= s.splitX + s.halfWidth;
  bool horizontal = s.splitY - s.halfWidth <= y && y <= s.splitY + s.halfWidth;
  if (vertical && horizontal) return kDragBoth;
  if (vertical) return kDragVertical;
  if (horizontal) return kDragHorizontal;
  return kDragNone;
}

bool SplitterPress(SplitterState& s, int32_t x, int32_t y) {
  int32_t mode = SplitterHitMode(s, x, y);
  if (mode == kDragNone) return false;
  s.dragMode = mode;
  s.lastX = x;
  s.lastY = y;
  return true;
}

void SplitterMove(SplitterState& s, int32_t x, int32_t y) {
  if (s.dragMode == kDragNone) return;
  s.lastX = x;
  s.lastY = y;
}

bool SplitterRelease(SplitterState& s, int32_t x, int32_t y, const SplitterClient& client) {
  if (s.dragMode == kDragNone) return false;
  if (s.dragMode == kDragBoth || s.dragMode == kDragVertical) s.splitX = x;
  if (s.dragMode == kDragBoth || s.dragMode == kDragHorizontal) s.splitY = y;
  s.dragMode = kDragNone;
  SplitterSnap(s, client);
  return true;
}

// With halfWidth 2 and a client 640 wide, a splitX below 12 becomes 2 and one above 627 becomes
// 637, which puts the bar on columns 635 to 639. The right and bottom tests run last, so they win
// in a client too small for both margins.
void SplitterSnap(SplitterState& s, const SplitterClient& c) {
  const int32_t h = s.halfWidth;
  if (s.splitX < c.left + h + 10) s.splitX = c.left + h;
  if (s.splitX > c.right - h - 11) s.splitX = c.right - h - 1;
  if (s.splitY < c.top + h + 10) s.splitY = c.top + h;
  if (s.splitY > c.bottom - h - 11) s.splitY = c.bottom - h - 1;
}

BarRect VerticalBar(int32_t x, int32_t halfWidth, const SplitterClient& c) {
  return {x - halfWidth, c.top, x + halfWidth + 1, c.bottom};
}

BarRect HorizontalBar(int32_t y, int32_t halfWidth, const SplitterClient& c) {
  return {c.left, y - halfWidth, c.right, y + halfWidth + 1};
}

std::vector<BarRect> SplitterFeedback(const SplitterState& s, bool settled, const SplitterClient& c) {
  std::vector<BarRect> bars;
  if (s.dragMode == kDragBoth || s.dragMode == kDragVertical) bars.push_back(VerticalBar(s.lastX, s.halfWidth, c));
  if (s.dragMode == kDragBoth || s.dragMode == kDragHorizontal) bars.push_back(HorizontalBar(s.lastY, s.halfWidth, c));
  if (settled) {
    bars.push_back(VerticalBar(s.splitX, s.halfWidth, c));
    bars.push_back(HorizontalBar(s.splitY, s.halfWidth, c));
  }
  return bars;
}

}  // namespace zantrix::ui
