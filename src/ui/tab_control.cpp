/*
 * Draws a tab strip with a framed area below it. The inner QTabBar keeps the selection and its
 * change signal is passed on as selectionChanged; DisplayArea gives the space inside the frame.
 */
#include "ui/tab_control.h"

#include <QPainter>
#include <QStyleOptionTabWidgetFrame>

namespace zantrix::ui {

TabControl::TabControl(QWidget* parent) : QWidget(parent), bar_(new QTabBar(this)) {
  bar_->setDrawBase(false);
  bar_->setExpanding(false);
  bar_->setUsesScrollButtons(true);
  bar_->setFocusPolicy(Qt::NoFocus);
  setFocusPolicy(Qt::NoFocus);
  connect(bar_, &QTabBar::currentChanged, this, &TabControl::selectionChanged);
}

int TabControl::InsertTab(int index, const QString& text) {
  // The first tab inserted becomes current at once, so selectionChanged can fire before this call
  // returns.
  int at = bar_->insertTab(index, text);
  bar_->setTabToolTip(at, text);
  bar_->resize(width(), bar_->sizeHint().height());
  return at;
}

QRect TabControl::DisplayArea() const {
  int top = bar_->sizeHint().height();
  // With a 200 x 100 control and a strip 20 high this is 196 x 76 at (2, 22); a smaller control
  // gives zero, not negative, sizes.
  return QRect(2, top + 2, qMax(0, width() - 4), qMax(0, height() - top - 4));
}

void TabControl::resizeEvent(QResizeEvent*) { bar_->setGeometry(0, 0, width(), bar_->sizeHint().height()); }

void TabControl::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QStyleOptionTabWidgetFrame frame;
  frame.initFrom(this);
  frame.rect = QRect(0, bar_->sizeHint().height(), width(), height() - bar_->sizeHint().height());
  style()->drawPrimitive(QStyle::PE_FrameTabWidget, &frame, &painter, this);
}

}  // namespace zantrix::ui
