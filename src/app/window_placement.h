// Where the main window goes on the screen: inside the desktop's work area, by edge flags.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <cstdint>

class QWidget;

namespace zantrix::app {

// PlaceWindow flags: horizontal 1 left, 2 right, 4 centred; vertical 8 top, 16 bottom,
// 32 centred. Without a horizontal or vertical flag the window goes to the screen's corner.
inline constexpr uint32_t kPlaceLeft = 0x1;
inline constexpr uint32_t kPlaceRight = 0x2;
inline constexpr uint32_t kPlaceHCenter = 0x4;
inline constexpr uint32_t kPlaceTop = 0x8;
inline constexpr uint32_t kPlaceBottom = 0x10;
inline constexpr uint32_t kPlaceVCenter = 0x20;

// Where the top-left corner of a framed window of that size goes. A frame larger than the
// work area is placed at its top or left edge, along the axes the flags name.
QPoint PlacementFor(QSize frameSize, uint32_t flags, const QRect& workArea, const QRect& screen);

// Moves the window inside its screen's work area, keeping its size. A window that has not
// been mapped yet has no frame on X11 (its frame geometry is its client geometry), so the
// window is placed now with what is known and placed again, once, when it is first exposed
// with its frame: otherwise the title bar's height would hang below the work area.
void PlaceWindow(QWidget* window, uint32_t flags);

}  // namespace zantrix::app
