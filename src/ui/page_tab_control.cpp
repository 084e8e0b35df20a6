#include "ui/page_tab_control.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyleOptionTabWidgetFrame>
#include <QToolTip>

namespace zantrix::ui {

namespace {
// The frame around the display area.
constexpr int kFrame = 2;
}  // namespace

PageTabControl::PageTabControl(QWidget* parent) : QWidget(parent), bar_(new QTabBar(this)) {
  setObjectName(QStringLiteral("tabControl%1").arg(kControlId));
  bar_->setDrawBase(false);
  bar_->setExpanding(false);
  bar_->setUsesScrollButtons(true);
  bar_->setFocusPolicy(Qt::NoFocus);
  bar_->installEventFilter(this);
  setFocusPolicy(Qt::NoFocus);
  connect(bar_, &QTabBar::currentChanged, this, &PageTabControl::selectionChanged);
}

int PageTabControl::InsertTab(int index, const QString& text) {
  QString shown = text;
  shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
  int at = bar_->insertTab(index, shown);
  LayoutStrip();
  return at;
}

QString PageTabControl::TabText(int index) const {
  QString text = bar_->tabText(index);
  text.replace(QStringLiteral("&&"), QStringLiteral("&"));
  return text;
}

int PageTabControl::StripHeight() const {
  if (stripHeight_ == 0) {
    // Measured on a tab of its own: an empty bar has no height, and the strip must not move
    // the display area when the first tab comes.
    QTabBar probe;
    probe.setFont(bar_->font());
    probe.setStyle(bar_->style());
    probe.addTab(QStringLiteral("Home"));
    stripHeight_ = probe.sizeHint().height();
  }
  return stripHeight_;
}

QRect PageTabControl::DisplayArea() const {
  int top = StripHeight();
  return QRect(kFrame, top + kFrame, qMax(0, width() - 2 * kFrame), qMax(0, height() - top - 2 * kFrame));
}

QRect PageTabControl::DisplayAreaIn(const QWidget* ancestor) const {
  QRect area = DisplayArea();
  if (!ancestor || ancestor == this) return area;
  return QRect(mapTo(ancestor, area.topLeft()), area.size());
}

QString PageTabControl::ToolTipFor(int tabIndex) const {
  if (!toolTipSource_ || tabIndex < 0 || tabIndex >= bar_->count()) return {};
  return toolTipSource_(tabIndex);
}

bool PageTabControl::eventFilter(QObject* object, QEvent* event) {
  if (object == bar_ && event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    QString tip = ToolTipFor(bar_->tabAt(help->pos()));
    if (tip.isEmpty())
      QToolTip::hideText();
    else
      QToolTip::showText(help->globalPos(), tip, bar_, bar_->tabRect(bar_->tabAt(help->pos())));
    return true;  // handled, also when there is no text
  }
  return QWidget::eventFilter(object, event);
}

void PageTabControl::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
    stripHeight_ = 0;
    LayoutStrip();
  }
  QWidget::changeEvent(event);
}

void PageTabControl::LayoutStrip() { bar_->setGeometry(0, 0, width(), StripHeight()); }

void PageTabControl::resizeEvent(QResizeEvent*) { LayoutStrip(); }

// Only the strip's frame is drawn here; the display area belongs to the tree view that lies
// over it. Qt paints double-buffered and in stacking order, so no erase ever shows through.
void PageTabControl::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QStyleOptionTabWidgetFrame frame;
  frame.initFrom(this);
  int top = StripHeight();
  frame.rect = QRect(0, top, width(), height() - top);
  style()->drawPrimitive(QStyle::PE_FrameTabWidget, &frame, &painter, this);
}

}  // namespace zantrix::ui
