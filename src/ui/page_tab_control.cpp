#include "ui/page_tab_control.h"

#include <QPainter>
#include <QStyleOptionTabWidgetFrame>

namespace zantrix::ui {

PageTabControl::PageTabControl(QWidget* parent) : QWidget(parent), bar_(new QTabBar(this)) {
  bar_->setDrawBase(false);
  bar_->setExpanding(false);
  bar_->setUsesScrollButtons(true);
  bar_->setFocusPolicy(Qt::NoFocus);
  setFocusPolicy(Qt::NoFocus);
  connect(bar_, &QTabBar::currentChanged, this, &PageTabControl::selectionChanged);
}

int PageTabControl::InsertTab(int index, const QString& text) {
  int at = bar_->insertTab(index, text);
  bar_->setTabToolTip(at, text);
  bar_->resize(width(), bar_->sizeHint().height());
  return at;
}

QRect PageTabControl::DisplayArea() const {
  int top = bar_->sizeHint().height();
  return QRect(2, top + 2, qMax(0, width() - 4), qMax(0, height() - top - 4));
}

void PageTabControl::resizeEvent(QResizeEvent*) { bar_->setGeometry(0, 0, width(), bar_->sizeHint().height()); }

void PageTabControl::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QStyleOptionTabWidgetFrame frame;
  frame.initFrom(this);
  frame.rect = QRect(0, bar_->sizeHint().height(), width(), height() - bar_->sizeHint().height());
  style()->drawPrimitive(QStyle::PE_FrameTabWidget, &frame, &painter, this);
}

}  // namespace zantrix::ui
