#include "app/window_placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace zantrix::app {

QPoint PlacementFor(QSize frame, uint32_t flags, const QRect& work, const QRect& screen) {
  bool horizontal = flags & (kPlaceLeft | kPlaceRight | kPlaceHCenter);
  bool vertical = flags & (kPlaceTop | kPlaceBottom | kPlaceVCenter);
  if (!horizontal && !vertical) return screen.topLeft();
  int x = 0, y = 0;
  if (flags & kPlaceLeft)
    x = work.left();
  else if (flags & kPlaceRight)
    x = work.left() + work.width() - frame.width();
  else if (flags & kPlaceHCenter)
    x = work.left() + (work.width() - frame.width()) / 2;
  if (flags & kPlaceTop)
    y = work.top();
  else if (flags & kPlaceBottom)
    y = work.top() + work.height() - frame.height();
  else if (flags & kPlaceVCenter)
    y = work.top() + (work.height() - frame.height()) / 2;
  // A frame larger than the area keeps its top-left corner, title bar and close button in it.
  if (horizontal) x = std::max(x, work.left());
  if (vertical) y = std::max(y, work.top());
  return {x, y};
}

namespace {

void PlaceNow(QWidget* window, uint32_t flags) {
  QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  // move() places the frame's corner, also while the frame is not known yet.
  window->move(PlacementFor(window->frameGeometry().size(), flags, screen->availableGeometry(), screen->geometry()));
}

// Places the window again when it is first exposed after being shown, if its frame has
// grown since: the window manager adds the frame only when it maps the window. Goes away
// after that one look.
class PlaceWhenFramed : public QObject {
 public:
  PlaceWhenFramed(QWidget* window, uint32_t flags, QSize placedFrame)
      : QObject(window), window_(window), flags_(flags), placedFrame_(placedFrame) {
    window->installEventFilter(this);
  }

  bool eventFilter(QObject* object, QEvent* event) override {
    if (object != window_ || !window_) return false;
    QEvent::Type type = event->type();
    // Expose comes once the window is mapped; by then the frame has been reported. An
    // update request or paint is the latest sign on platforms without expose events.
    if (type == QEvent::Expose || type == QEvent::UpdateRequest || type == QEvent::Paint) {
      if (window_->isVisible()) {
        if (window_->frameGeometry().size() != placedFrame_) PlaceNow(window_, flags_);
        window_->removeEventFilter(this);
        deleteLater();
      }
    }
    return false;
  }

 private:
  QPointer<QWidget> window_;
  uint32_t flags_;
  QSize placedFrame_;
};

}  // namespace

void PlaceWindow(QWidget* window, uint32_t flags) {
  PlaceNow(window, flags);
  if (!window->isWindow()) return;
  bool framed = window->isVisible() && window->frameGeometry().size() != window->size();
  // A frameless window never gets a frame; a visible framed one is placed correctly now.
  if (framed || (window->windowFlags() & Qt::FramelessWindowHint)) return;
  // Only the latest placement counts: an earlier one still waiting is dropped.
  for (QObject* child : window->children())
    if (auto* earlier = dynamic_cast<PlaceWhenFramed*>(child)) {
      window->removeEventFilter(earlier);
      earlier->deleteLater();
    }
  new PlaceWhenFramed(window, flags, window->frameGeometry().size());
}

}  // namespace zantrix::app
