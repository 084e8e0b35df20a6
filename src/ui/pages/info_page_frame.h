// The frame the information pages share: a hidden child dialog of the main window, font
// Verdana 8, 319 x 123 dialog units, its controls placed in dialog units of that font.
#pragma once

#include <QWidget>

#include "ui/dialog_units.h"

namespace zantrix::ui {

class InfoPageFrame : public QWidget {
 public:
  static constexpr int kWidth = 319;
  static constexpr int kHeight = 123;

  // Hidden; parent owns the page. dialogId names the page's object ("page3000").
  InfoPageFrame(QWidget* parent, int dialogId);

  int dialogId() const { return dialogId_; }
  const DialogUnits& units() const { return units_; }

 protected:
  // Places child at (x, y) with size (width, height), all in dialog units.
  void Place(QWidget* child, int x, int y, int width, int height) const;

 private:
  int dialogId_;
  DialogUnits units_;
};

// The object name of control id on a page ("control1008"); tests find controls by it.
QString ControlName(int id);

}  // namespace zantrix::ui
