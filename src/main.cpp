// The program: the application object over the real machine.
#include <pwd.h>
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/zantrix_app.h"
#include "inspect/command.h"
#include "platform/executable.h"
#include "ui/qt_prompts.h"

namespace {

bool HasDisplay(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "-platform") return true;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

// $HOME, else the user database's entry; empty when neither names one.
std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  // --inspect, --help and --version need no display, take no lock and write no file.
  if (zantrix::inspect::WantsCommand(argc, argv)) {
    zantrix::inspect::CommandEnvironment command;
    command.executableFolder = zantrix::platform::ExecutableFolder();
    command.homeFolder = HomeFolder();
    return zantrix::inspect::RunCommand(argc, argv, command);
  }
  if (!HasDisplay(argc, argv)) {
    std::fprintf(stderr,
                 "zantrix: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
                 "Run it under a virtual X server:   xvfb-run -a %s\n"
                 "or without any window system:      %s -platform offscreen\n",
                 argv[0], argv[0]);
    return 2;
  }
  QApplication application(argc, argv);
  zantrix::ui::QtPrompts prompts;
  zantrix::app::AppEnvironment environment;
  environment.executableFolder = zantrix::platform::ExecutableFolder();
  environment.homeFolder = HomeFolder();
  environment.prompts = &prompts;
  // The window says nothing of skipped modules; the terminal is told.
  environment.skipReport = stderr;
  return zantrix::app::ZantrixApp(environment).Run();
}
