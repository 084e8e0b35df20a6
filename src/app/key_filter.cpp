#include "app/key_filter.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace zantrix::app {

EnterEscapeFilter::EnterEscapeFilter(QWidget* mainWindow) : mainWindow_(mainWindow) {
  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

EnterEscapeFilter::~EnterEscapeFilter() {
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool EnterEscapeFilter::IsSwallowedKey(int key) {
  return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
}

bool EnterEscapeFilter::eventFilter(QObject* object, QEvent* event) {
  QEvent::Type type = event->type();
  if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride) return false;
  if (!mainWindow_ || !object->isWidgetType()) return false;
  if (!IsSwallowedKey(static_cast<QKeyEvent*>(event)->key())) return false;
  if (static_cast<QWidget*>(object)->window() != mainWindow_) return false;
  // An accepted shortcut override keeps a shortcut on the key from firing; the key press
  // that follows is swallowed as well.
  event->accept();
  return true;
}

}  // namespace zantrix::app
