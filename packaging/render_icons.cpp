// Renders the program icon from its own artwork as PNG files for the hicolor icon theme:
//   zx_render_icons <folder> <size>...   writes <folder>/<size>x<size>/zantrix.png
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <cstdio>
#include <cstdlib>

#include "ui/artwork.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <folder> <size>...\n", argv[0]);
    return 2;
  }
  // Drawing needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  const QString folder = QString::fromLocal8Bit(argv[1]);
  for (int i = 2; i < argc; ++i) {
    char* end = nullptr;
    long size = std::strtol(argv[i], &end, 10);
    if (!end || *end || size < 8 || size > 1024) {
      std::fprintf(stderr, "%s: not an icon size: %s\n", argv[0], argv[i]);
      return 2;
    }
    const QString dir = folder + QStringLiteral("/%1x%1").arg(size);
    const QString file = dir + QStringLiteral("/zantrix.png");
    QPixmap icon = zantrix::ui::ProgramIconPixmap(static_cast<int>(size));
    if (!QDir().mkpath(dir) || icon.isNull() || icon.width() != size || !icon.save(file, "PNG")) {
      std::fprintf(stderr, "%s: could not write %s\n", argv[0], qPrintable(file));
      return 1;
    }
  }
  return 0;
}
