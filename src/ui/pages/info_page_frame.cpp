/*
 * Sizes pages and places their controls, using one font for both units_ and the widget so that
 * text and rectangles scale together.
 */
#include "ui/pages/info_page_frame.h"

namespace zantrix::ui {
namespace {

QFont PageFont() { return QFont(QStringLiteral("Verdana"), 8); }

}  // namespace

InfoPageFrame::InfoPageFrame(QWidget* parent, int dialogId) : QWidget(parent), dialogId_(dialogId), units_(PageFont()) {
  setObjectName(QStringLiteral("page%1").arg(dialogId));
  setFont(PageFont());
  resize(units_.Size(kWidth, kHeight));
  hide();
}

void InfoPageFrame::Place(QWidget* child, int x, int y, int width, int height) const {
  // With baseX 7, a width of 314 becomes 549.5, rounded to 550 pixels.
  child->setGeometry(units_.Rect(x, y, width, height));
}

QString ControlName(int id) { return QStringLiteral("control%1").arg(id); }

}  // namespace zantrix::ui
