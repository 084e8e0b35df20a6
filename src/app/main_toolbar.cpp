/*
 * Describes the main tool bar's entries as a constant table and builds a ui::Toolbar from it, then
 * looks up each button's tip by its command id.
 */
#include "app/main_toolbar.h"

#include <QToolButton>

#include "app/tool_tip_texts.h"

namespace zantrix::app {

namespace {
ui::ToolbarButtonInfo Button(int image, uint32_t command, const char* text, bool checkStyle = false) {
  ui::ToolbarButtonInfo button;
  button.image = image;
  button.commandId = command;
  button.checkStyle = checkStyle;
  button.text = text;
  return button;
}
ui::ToolbarButtonInfo Separator() {
  ui::ToolbarButtonInfo button;
  button.separator = true;
  return button;
}
}  // namespace

// The declared size must match the entries: one too many does not compile, but one too few
// compiles and leaves a default-made button at the end.
const ui::ToolbarButtonInfo kMainToolbarButtons[kMainToolbarButtonCount] = {
    Button(ui::kImageCapture, kCmdCapture, "Capture", true),
    Button(ui::kImageApply, kCmdApply, "Apply"),
    Button(ui::kImageDefault, kCmdDefault, "Default"),
    Button(ui::kImageClose, kCmdClose, "Close"),
    Separator(),
};

QFont MainToolbarFont() {
  QFont font(QStringLiteral("Arial"));
  font.setPointSizeF(8.5);
  return font;
}

ui::Toolbar* BuildMainToolbar(QWidget* parent, const QFont& font, const ui::ImageList& hotImages,
                              const ui::ImageList& normalImages, int x) {
  auto* toolbar = new ui::Toolbar(parent, kMainToolbarId);
  ui::BuildToolbar(toolbar, font, hotImages, normalImages, kMainToolbarButtonCount, kMainToolbarButtons, x);
  // Tips are set after BuildToolbar, since the buttons exist only then. A position without a
  // button, or a command without a text, gets no tip.
  for (int i = 0; i < toolbar->buttonCount(); ++i)
    if (QToolButton* button = toolbar->ButtonAt(i))
      if (const char* tip = ToolTipText(toolbar->CommandAt(i))) button->setToolTip(QString::fromUtf8(tip));
  return toolbar;
}

}  // namespace zantrix::app
