// Fixed-size windows on a screen too small for them: at 200 % a window laid out for 100 %
// may be wider than the screen, its title bar buttons out of reach. A window takes its own
// size where it fits and the size that keeps its frame inside the screen's available area
// where it does not.
#pragma once

#include <QMargins>
#include <QSize>

class QWidget;

namespace zantrix::ui {

// What a window manager's title bar and borders are taken to need while a window's own are
// not known yet (before it is first mapped): more than the usual ones take at 100 %, in
// device-independent pixels, so that a window sized with it fits once they are known.
inline constexpr QMargins kExpectedFrame{8, 40, 8, 8};

// The frame around window's client area: the one it has once it is shown with one, else
// the one its platform window reports, else kExpectedFrame. None for a frameless window.
QMargins FrameAround(const QWidget* window);

// wanted, made no larger than the available area of window's screen (the primary screen
// while it has none) less FrameAround(window), in device-independent pixels; wanted where it
// fits, and when no screen reports an area.
QSize FitToScreen(const QWidget* window, QSize wanted);

}  // namespace zantrix::ui
