// Prints the main window's size in pixels, "W H", as the program computes it from its
// font: the start-up benchmark asks once, before it times anything, so that its bare
// dialog is as large without measuring a font itself.
#include <QApplication>
#include <QFont>
#include <cstdio>

#include "ui/dialog_units.h"

int main(int argc, char** argv) {
  static char arg1[] = "-platform", arg2[] = "offscreen";
  char* qtArgv[] = {argv[0], arg1, arg2, nullptr};
  int qtArgc = 3;
  QApplication application(qtArgc, qtArgv);
  (void)argc;
  QSize size = zantrix::ui::DialogUnits(QFont(QStringLiteral("Verdana"), 8)).Size(465, 135);
  std::printf("%d %d\n", size.width(), size.height());
  return 0;
}
