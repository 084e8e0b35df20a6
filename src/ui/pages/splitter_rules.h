// The splitter bars of the view window as plain state and rules, so the drag can be checked
// without a window: which bars a press takes, where a release leaves them, what is drawn.
#pragma once

#include <cstdint>
#include <vector>

namespace zantrix::ui {

// Client rectangle; right and bottom lie just outside.
struct SplitterClient {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

// One bar's rectangle, right and bottom exclusive.
struct BarRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
  friend bool operator==(const BarRect&, const BarRect&) = default;
};

inline constexpr int32_t kDragNone = 0;
inline constexpr int32_t kDragHorizontal = 1;  // the bar at splitY
inline constexpr int32_t kDragVertical = 2;    // the bar at splitX
inline constexpr int32_t kDragBoth = 3;        // the crossing

struct SplitterState {
  int32_t dragMode = kDragNone;
  int32_t lastX = 0;  // where the feedback is (client coordinates)
  int32_t lastY = 0;
  int32_t splitX = 2;
  int32_t splitY = 2;
  int32_t halfWidth = 2;  // a bar covers halfWidth pixels each side of its position
};

// The drag mode a press at (x, y) starts: 0 when it hits no bar. Bounds count as hits.
int32_t SplitterHitMode(const SplitterState& state, int32_t x, int32_t y);

// Left button down: starts a drag when a bar is hit (feedback at x, y). True when it did.
bool SplitterPress(SplitterState& state, int32_t x, int32_t y);
// Mouse move: the feedback follows, unbounded. Nothing without a drag.
void SplitterMove(SplitterState& state, int32_t x, int32_t y);
// Left button up: the dragged bars take the position, then snap to the client's edges.
// False (and nothing changes) without a drag.
bool SplitterRelease(SplitterState& state, int32_t x, int32_t y, const SplitterClient& client);

// Snaps a bar released within 10 pixels of an edge (measured from the edge plus halfWidth).
void SplitterSnap(SplitterState& state, const SplitterClient& client);

BarRect VerticalBar(int32_t x, int32_t halfWidth, const SplitterClient& client);
BarRect HorizontalBar(int32_t y, int32_t halfWidth, const SplitterClient& client);

// The bars on the screen: during a drag the dragged ones at (lastX, lastY); once a drag has
// ended (settled) both bars at their positions, whichever was dragged. The settled bars stay
// where they are while the next drag runs.
std::vector<BarRect> SplitterFeedback(const SplitterState& state, bool settled, const SplitterClient& client);

}  // namespace zantrix::ui
