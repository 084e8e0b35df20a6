// The yardsticks for the start-up benchmark: a bare Qt dialog of the main window's size,
// started the same way, reporting when it is shown.
//
//   bare_dialog [--modules DIR] [--model-file PATH]
//
// --modules also loads every "*.dll" below DIR's three extension folders, as the program
// does; --model-file also parses that file with pugixml. Both happen before the dialog is
// made, as in the program's start-up.
#include <dirent.h>
#include <dlfcn.h>

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <string>

#include <pugixml.hpp>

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

int LoadModules(const std::string& root) {
  int loaded = 0;
  for (const char* kind : {"CardManagers", "Filters", "Plug-Ins"}) {
    std::string folder = root + "/" + kind;
    DIR* dir = opendir(folder.c_str());
    if (!dir) continue;
    while (dirent* entry = readdir(dir)) {
      size_t n = std::strlen(entry->d_name);
      if (n < 4 || strcasecmp(entry->d_name + n - 4, ".dll") != 0) continue;
      if (dlopen((folder + "/" + entry->d_name).c_str(), RTLD_NOW | RTLD_LOCAL)) ++loaded;
    }
    closedir(dir);
  }
  return loaded;
}

}  // namespace

int main(int argc, char** argv) {
  std::string modules, modelFile;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--modules") == 0) modules = argv[i + 1];
    else if (std::strcmp(argv[i], "--model-file") == 0) modelFile = argv[i + 1];
  }
  static char arg0[] = "bare_dialog", arg1[] = "-platform", arg2[] = "offscreen";
  static char* qtArgv[] = {arg0, arg1, arg2, nullptr};
  int qtArgc = 3;
  QApplication application(qtArgc, qtArgv);
  if (!modules.empty() && LoadModules(modules) == 0) return 2;
  pugi::xml_document models;
  if (!modelFile.empty() && !models.load_file(modelFile.c_str())) return 3;
  ShowReporter reporter;
  application.installEventFilter(&reporter);
  QDialog dialog;
  dialog.setWindowTitle("Zantrix");
  dialog.setFont(QFont(QStringLiteral("Verdana"), 8));
  dialog.setFixedSize(zantrix::ui::DialogUnits(dialog.font()).Size(465, 135));
  return dialog.exec();
}
