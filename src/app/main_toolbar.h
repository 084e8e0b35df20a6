// The main window's tool bar (control 3000): Capture, Apply, Default, Close and a separator.
#pragma once

#include <QFont>
#include <cstdint>

#include "ui/artwork.h"
#include "ui/toolbar.h"

namespace zantrix::app {

inline constexpr int kMainToolbarId = 3000;

inline constexpr uint32_t kCmdCapture = 2746;
inline constexpr uint32_t kCmdApply = 1002;
inline constexpr uint32_t kCmdRunTest = 1003;
inline constexpr uint32_t kCmdDefault = 1004;
inline constexpr uint32_t kCmdRecord = 1005;
inline constexpr uint32_t kCmdClose = 1006;
inline constexpr uint32_t kCmdCascade = 1007;
inline constexpr uint32_t kCmdTile = 1008;
inline constexpr uint32_t kCmdTile2 = 1009;
inline constexpr uint32_t kCmdPageToolFirst = 4544;
inline constexpr uint32_t kCmdPageToolLast = 4608;

// The five entries of the main tool bar, in order.
inline constexpr int kMainToolbarButtonCount = 5;
extern const ui::ToolbarButtonInfo kMainToolbarButtons[kMainToolbarButtonCount];

// The tool bar's font: Arial at 8.5 points.
QFont MainToolbarFont();

// Builds the main tool bar as a child of parent with BuildToolbar: hot images 131, normal
// images 130, left edge at x; gives each button its tool tip. The tool bar stays hidden.
ui::Toolbar* BuildMainToolbar(QWidget* parent, const QFont& font, const ui::ImageList& hotImages,
                              const ui::ImageList& normalImages, int x);

}  // namespace zantrix::app
