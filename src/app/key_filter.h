// Enter and Escape never close or change anything in the main window or the windows inside
// it: this filter, installed on the application, swallows those keys for every widget whose
// window is the main window, before the widget or a shortcut sees them.
#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace zantrix::app {

class EnterEscapeFilter : public QObject {
 public:
  // Installs itself on the application; removed when destroyed. mainWindow is not owned.
  explicit EnterEscapeFilter(QWidget* mainWindow);
  ~EnterEscapeFilter() override;

  bool eventFilter(QObject* object, QEvent* event) override;

  // Whether the key is one of Enter (both keys) and Escape.
  static bool IsSwallowedKey(int key);

 private:
  QPointer<QWidget> mainWindow_;
};

}  // namespace zantrix::app
