#include "ui/screen_fit.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace zantrix::ui {

QMargins FrameAround(const QWidget* window) {
  if (window->windowFlags() & Qt::FramelessWindowHint) return {};
  const QRect frame = window->frameGeometry();
  const QRect client = window->geometry();
  if (frame != client)
    return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
            frame.bottom() - client.bottom()};
  if (const QWindow* handle = window->windowHandle(); handle && !handle->frameMargins().isNull())
    return handle->frameMargins();
  return kExpectedFrame;
}

QSize FitToScreen(const QWidget* window, QSize wanted) {
  const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->availableGeometry() : QRect();
  if (area.isEmpty()) return wanted;
  const QMargins frame = FrameAround(window);
  const QSize room = area.size().shrunkBy(frame);
  return QSize(std::clamp(room.width(), 1, std::max(1, wanted.width())),
               std::clamp(room.height(), 1, std::max(1, wanted.height())));
}

}  // namespace zantrix::ui
