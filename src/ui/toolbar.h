// A flat tool bar in list style: image with the text to its right, buttons in one row, each
// with a command id, a pressed state and a data value. The main window and every device page
// build theirs with BuildToolbar.
#pragma once

#include <QFont>
#include <QToolButton>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "ui/artwork.h"

namespace zantrix::ui {

struct ToolbarButtonInfo {
  int image = -1;  // index into the image lists; -1 none
  uint32_t commandId = 0;
  bool separator = false;   // a gap; the other fields are ignored
  bool checkStyle = false;  // stays pressed until clicked again
  bool pressed = false;
  bool enabled = true;
  quintptr data = 0;  // the button's data value
  const char* text = nullptr;
};

class Toolbar : public QWidget {
  Q_OBJECT

 public:
  // A tool bar without buttons, hidden, with an empty rectangle. id names it ("toolbar<id>").
  explicit Toolbar(QWidget* parent, int id);

  int id() const { return id_; }
  void SetImageLists(const ImageList& hotImages, const ImageList& normalImages);
  // Inserts before position (appends when position >= count); separators count as buttons.
  void InsertButton(int position, const ToolbarButtonInfo& info);
  void AddButtons(int count, const ToolbarButtonInfo* buttons);
  int buttonCount() const { return static_cast<int>(buttons_.size()); }

  // -1 when no button has that command id (the first one counts).
  int IndexOfCommand(uint32_t commandId) const;
  uint32_t CommandAt(int index) const;
  bool IsPressed(uint32_t commandId) const;
  // Nothing when no button has that id.
  void SetPressed(uint32_t commandId, bool pressed);
  quintptr Data(uint32_t commandId) const;
  bool IsCheckStyle(uint32_t commandId) const;
  QToolButton* ButtonAt(int index) const;  // null for a separator or out of range
  QToolButton* ButtonFor(uint32_t commandId) const;

  // The widest the buttons may lie, from the tool bar's left edge (0: no limit). Buttons that
  // would reach past it go into the menu of a last button, "»" (object name "overflow"),
  // where each keeps its text, image, pressed state and command.
  void SetWidthLimit(int width);
  // Whether button index lies in the overflow menu rather than on the bar.
  bool InOverflow(int index) const;
  QToolButton* overflowButton() const { return overflow_; }

  // The size the shown buttons (and "»") need side by side, and one button's rectangle in
  // this widget.
  QSize MaximumButtonsSize() const;
  QRect ItemRect(int index) const;

  // What a user's click does: a check-style button toggles, a plain one keeps its state;
  // then commandTriggered is emitted.
  void Click(uint32_t commandId);

 signals:
  void commandTriggered(uint32_t commandId);

 private:
  struct Entry {
    ToolbarButtonInfo info;
    QWidget* widget;  // a QToolButton, or a plain gap for a separator
  };
  void Relayout();
  void OnClicked(int index, bool pressedBefore);
  void FillOverflowMenu();

  int id_;
  ImageList hot_;
  ImageList normal_;
  std::vector<Entry> buttons_;
  int widthLimit_ = 0;
  QToolButton* overflow_ = nullptr;  // made when first needed
};

// Builds a tool bar: font, normal and hot images, the buttons; placed at (x, 2), width the last
// button's right edge + 4, height the buttons' maximum height + 4; hidden. Returns 1.
int BuildToolbar(Toolbar* toolbar, const QFont& font, const ImageList& hotImages, const ImageList& normalImages,
                 int buttonCount, const ToolbarButtonInfo* buttons, int x);

}  // namespace zantrix::ui
