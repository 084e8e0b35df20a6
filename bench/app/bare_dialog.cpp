// The yardstick for the start-up benchmark: a bare Qt dialog of the main window's size,
// started the same way, reporting when it is shown.
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QTimer>
#include <cstdio>

#include "ui/dialog_units.h"

namespace {

class ShowReporter : public QObject {
 public:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (!seen_ && event->type() == QEvent::Show && qobject_cast<QDialog*>(object)) {
      seen_ = true;
      std::printf("window: bare\n");
      std::fflush(stdout);
      auto* dialog = static_cast<QDialog*>(object);
      QTimer::singleShot(0, dialog, [dialog] { dialog->close(); });
    }
    return false;
  }

 private:
  bool seen_ = false;
};

}  // namespace

int main() {
  static char arg0[] = "bare_dialog", arg1[] = "-platform", arg2[] = "offscreen";
  static char* qtArgv[] = {arg0, arg1, arg2, nullptr};
  int qtArgc = 3;
  QApplication application(qtArgc, qtArgv);
  ShowReporter reporter;
  application.installEventFilter(&reporter);
  QDialog dialog;
  dialog.setWindowTitle("Zantrix");
  dialog.setFont(QFont(QStringLiteral("Verdana"), 8));
  dialog.setFixedSize(zantrix::ui::DialogUnits(dialog.font()).Size(465, 135));
  return dialog.exec();
}
