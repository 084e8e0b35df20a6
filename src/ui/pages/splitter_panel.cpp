#include "ui/pages/splitter_panel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <array>

#include "extensions/interface_slots.h"
#include "ui/artwork.h"
#include "ui/widget_util.h"

namespace zantrix::ui {

namespace {

// The view area leaves a fixed 22 pixels for the strip, whatever the tool bar's height.
constexpr int kViewAreaStrip = 22;

QRect ToQRect(const BarRect& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

}  // namespace

SplitterPanel::SplitterPanel(QWidget* owner) : QWidget(owner, Qt::Tool) {
  className_ = QString::fromLatin1(metaObject()->className());
  setWindowTitle(QStringLiteral("Zantrix View"));
  setAttribute(Qt::WA_OpaquePaintEvent);  // paintEvent fills the black background itself
  // Moves arrive without a button too, so a drag whose release went elsewhere still ends
  // with the next left release here.
  setMouseTracking(true);

  hotImages_ = ImageList::Load(kBitmapHot);
  normalImages_ = ImageList::Load(kBitmapNormal);

  toolbar_ = new Toolbar(this, kToolbarId);
  // The three layout commands have no action yet: their clicks reach no handler.
  const std::array<ToolbarButtonInfo, 4> buttons = {{
      {.image = kImageCascade, .commandId = kCommandCascade},
      {.image = kImageStacked, .commandId = kCommandStacked},
      {.image = kImageGrid, .commandId = kCommandGrid},
      {.separator = true},
  }};
  toolbar_->SetImageLists(hotImages_, normalImages_);
  toolbar_->AddButtons(static_cast<int>(buttons.size()), buttons.data());

  font_ = QFont(QStringLiteral("Verdana"));
  font_.setPointSizeF(8.5);

  // The strip is as high as the buttons, with no margin: the fixed 22 of the view area
  // assumes a tool bar of just its buttons.
  const QSize strip = toolbar_->MaximumButtonsSize();
  stripHeight_ = strip.height();

  viewTabs_ = new QTabBar(this);
  viewTabs_->setObjectName(QStringLiteral("tabs%1").arg(kViewTabsId));
  viewTabs_->setShape(QTabBar::RoundedSouth);
  viewTabs_->setFocusPolicy(Qt::NoFocus);
  viewTabs_->setDrawBase(false);
  viewTabs_->setExpanding(false);
  viewTabs_->setUsesScrollButtons(true);
  viewTabs_->setFont(font_);
  connect(viewTabs_, &QTabBar::currentChanged, this, &SplitterPanel::OnTabSelected);

  // A 640 x 480 area above the strip; the frame at the origin. The strip is placed by the
  // resize event, which a hidden window receives when it is first shown.
  resize(640, 480 + stripHeight_);
  move(0, 0);
  toolbar_->setGeometry(0, height() - strip.height(), strip.width(), strip.height());
  viewTabs_->setGeometry(strip.width(), height() - strip.height(), width() - strip.width(), strip.height());
  toolbar_->show();
  viewTabs_->show();
  hide();
}

int SplitterPanel::GetViewArea(QRect* area) const {
  *area = rect().adjusted(0, 0, 0, -kViewAreaStrip);
  return 1;
}

int SplitterPanel::AddViewTab(const char* caption, zx::ViewProvider* provider, int32_t index) {
  if (HasTab(currentView_)) ShowView(TabData(currentView_), 0);
  // The new tab is selected without a selection change: its view is not there yet, the
  // caller creates it in the view area.
  QSignalBlocker block(viewTabs_);
  int tab = viewTabs_->insertTab(0, caption ? QString::fromUtf8(caption) : QString());
  viewTabs_->setTabData(tab, QVariant::fromValue(ViewTab{provider, index}));
  viewTabs_->setCurrentIndex(0);
  currentView_ = 0;
  return 1;
}

int SplitterPanel::RemoveViewTab(zx::ViewProvider* provider, int32_t index) {
  for (int tab = 0; tab < viewTabs_->count(); ++tab) {
    ViewTab data = TabData(tab);
    if (data.provider != provider || data.index != index) continue;
    {
      QSignalBlocker block(viewTabs_);
      viewTabs_->removeTab(tab);
    }
    if (tab < currentView_) {
      --currentView_;  // still the tab whose view is shown
    } else if (tab == currentView_ && viewTabs_->count() > 0) {
      // The shown view went with its tab; the tab the strip selects in its place is shown,
      // as a click on it would.
      currentView_ = -1;
      OnTabSelected(viewTabs_->currentIndex());
    }
    break;
  }
  return 1;
}

zx::ZxWindow SplitterPanel::Handle() { return static_cast<zx::ZxWindow>(winId()); }

ViewTab SplitterPanel::TabData(int tab) const {
  return HasTab(tab) ? viewTabs_->tabData(tab).value<ViewTab>() : ViewTab{};
}

void SplitterPanel::OnTabSelected(int tab) {
  if (HasTab(currentView_)) ShowView(TabData(currentView_), 0);
  if (!HasTab(tab)) return;
  ViewTab data = TabData(tab);
  MoveView(data, rect().adjusted(0, 0, 0, -stripHeight_));
  ShowView(data, 1);
  currentView_ = tab;
}

void SplitterPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const QSize strip = toolbar_->MaximumButtonsSize();
  const int cx = strip.width(), cy = strip.height();
  toolbar_->setGeometry(0, height() - cy, cx, cy);
  viewTabs_->setGeometry(cx, height() - cy, width() - cx, cy);
  if (HasTab(currentView_)) MoveView(TabData(currentView_), rect().adjusted(0, 0, 0, -cy));
  barsShown_ = false;  // a resize repaints the whole window, which clears the bars
  update();
}

SplitterClient SplitterPanel::Client() const { return {0, 0, width(), height()}; }

std::vector<QRect> SplitterPanel::FeedbackBars() const {
  std::vector<QRect> bars;
  for (const BarRect& bar : SplitterFeedback(state_, barsShown_, Client())) bars.push_back(ToQRect(bar));
  return bars;
}

void SplitterPanel::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.fillRect(event->rect(), Qt::black);
  // Dotted focus rectangles that flip the pixels under them: where two bars cross, the
  // crossing cancels out, as it does where the system draws them.
  QPen pen(Qt::white, 0);
  pen.setDashPattern({1.0, 1.0});
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  for (const QRect& bar : FeedbackBars()) painter.drawRect(bar.adjusted(0, 0, -1, -1));
}

void SplitterPanel::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  const QPoint p = event->position().toPoint();
  // Qt grabs the mouse for the pressed button, so the release comes here.
  if (!SplitterPress(state_, p.x(), p.y())) return QWidget::mousePressEvent(event);
  update();
}

void SplitterPanel::mouseMoveEvent(QMouseEvent* event) {
  if (state_.dragMode == kDragNone) return QWidget::mouseMoveEvent(event);
  const QPoint p = event->position().toPoint();
  SplitterMove(state_, p.x(), p.y());
  update();
}

void SplitterPanel::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || state_.dragMode == kDragNone) return QWidget::mouseReleaseEvent(event);
  const QPoint p = event->position().toPoint();
  SplitterRelease(state_, p.x(), p.y(), Client());
  barsShown_ = true;  // both bars, whichever was dragged
  update();
}

void SplitterPanel::mouseDoubleClickEvent(QMouseEvent* event) {
  // A double-click is not a press: it starts no drag.
  event->accept();
}

void SplitterPanel::ShowView(const ViewTab& tab, int32_t show) {
  if (!extensions::HasSlot(tab.provider, extensions::slot::kShowPanelView)) return;
  try {
    tab.provider->ShowPanelView(tab.index, show);
  } catch (...) {
    // The view's own failure; the panel goes on.
  }
}

void SplitterPanel::MoveView(const ViewTab& tab, const QRect& area) {
  if (!extensions::HasSlot(tab.provider, extensions::slot::kMovePanelView)) return;
  try {
    tab.provider->MovePanelView(tab.index, ToRect(area));
  } catch (...) {
  }
}

}  // namespace zantrix::ui
