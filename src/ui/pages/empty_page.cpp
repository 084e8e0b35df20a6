/*
 * Builds the check boxes from a local table of id, text and vertical position, placing each in
 * dialog units before hiding it.
 */
#include "ui/pages/empty_page.h"

#include <QCheckBox>

namespace zantrix::ui {

EmptyPage::EmptyPage(QWidget* parent) : InfoPageFrame(parent, kDialogId) {
  struct Box {
    int id;
    const char* text;
    int y;
  } boxes[] = {{1011, "Check2", 45}, {1012, "Check3", 55}, {1013, "Check4", 66}};
  for (const Box& b : boxes) {
    auto* box = new QCheckBox(QString::fromUtf8(b.text), this);
    box->setObjectName(ControlName(b.id));
    Place(box, 30, b.y, 41, 10);
    box->hide();
  }
}

}  // namespace zantrix::ui
