// The program: the command line, then either a request that opens no window (--inspect,
// --help, --version) or the window over the real machine.
#include <signal.h>
#include <unistd.h>
#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/zantrix_app.h"
#include "guard/crash_guard.h"
#include "inspect/command.h"
#include "platform/executable.h"
#include "ui/qt_prompts.h"

namespace {

bool HasDisplay(const zantrix::inspect::CommandLine& line) {
  if (line.platformGiven) return true;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

int ReportNoDisplay(const char* program) {
  std::fprintf(stderr,
               "zantrix: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
               "Run it under a virtual X server:   xvfb-run -a %s\n"
               "or without any window system:      %s -platform offscreen\n",
               program, program);
  return zantrix::inspect::kNoDisplay;
}

// --inspect, --help or --version: no display, no lock and no file written.
int RunRequest(const zantrix::inspect::CommandLine& line) {
  zantrix::inspect::CommandEnvironment command;
  command.executableFolder = zantrix::platform::ExecutableFolder();
  command.homeFolder = zantrix::platform::HomeFolder();
  command.stateFolder = zantrix::guard::DefaultStateFolder(command.homeFolder);
  return zantrix::inspect::RunCommand(line, command);
}

// ZANTRIX_CALL_TIME_LIMIT: seconds one extension call may run (0: no limit); the default
// when unset or unreadable.
std::chrono::milliseconds CallTimeLimit() {
  const char* text = std::getenv("ZANTRIX_CALL_TIME_LIMIT");
  if (!text || !*text) return zantrix::guard::kDefaultCallTimeLimit;
  char* end = nullptr;
  double seconds = std::strtod(text, &end);
  if (*end != '\0' || !(seconds >= 0) || seconds > 86400) {
    std::fprintf(stderr, "zantrix: ZANTRIX_CALL_TIME_LIMIT=%s is no number of seconds (0 to 86400); using %lld s\n",
                 text, static_cast<long long>(zantrix::guard::kDefaultCallTimeLimit.count() / 1000));
    return zantrix::guard::kDefaultCallTimeLimit;
  }
  return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
}

// While the application object is made, Qt's fatal messages come from its window system
// plugin: the display named could not be opened (no server there, no plugin for it). Qt says
// why, then would abort; the program ends with status 1 instead, having written nothing.
QtMessageHandler qtHandler = nullptr;
void OnOpeningMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  qtHandler(type, context, message);
  if (type != QtFatalMsg) return;
  std::fputs("zantrix: the display could not be opened\n", stderr);
  std::fflush(nullptr);
  _exit(zantrix::inspect::kDisplayNotOpened);
}

int RunWindow(int argc, char** argv) {
  // Qt takes its own options out of argc and argv; a word it leaves is no option of anyone's.
  qtHandler = qInstallMessageHandler(OnOpeningMessage);
  QApplication application(argc, argv);
  qInstallMessageHandler(qtHandler);
  if (std::string error = zantrix::inspect::LeftOverWordError(argc, argv); !error.empty())
    return zantrix::inspect::ReportUsageError(stderr, error);
  zantrix::ui::QtPrompts prompts;
  zantrix::app::AppEnvironment environment;
  environment.executableFolder = zantrix::platform::ExecutableFolder();
  environment.homeFolder = zantrix::platform::HomeFolder();
  environment.prompts = &prompts;
  // The window says nothing of skipped modules; the terminal is told.
  environment.skipReport = stderr;
  environment.stateFolder = zantrix::guard::DefaultStateFolder(environment.homeFolder);
  environment.callTimeLimit = CallTimeLimit();
  return zantrix::app::ZantrixApp(environment).Run();
}

}  // namespace

int main(int argc, char** argv) {
  // A write beyond the file size limit (ulimit -f) then fails with EFBIG, which the writers
  // handle as they handle a full disk, instead of raising the signal that ends the program
  // without a word. Set first, for the whole process, before any module is loaded.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, nullptr);

  // Our own words first: a bad one opens no window and writes no file.
  const zantrix::inspect::CommandLine line = zantrix::inspect::ParseCommandLine(argc, argv);
  if (line.request == zantrix::inspect::Request::kUsageError)
    return zantrix::inspect::ReportUsageError(stderr, line.error);
  if (line.request != zantrix::inspect::Request::kWindow) return RunRequest(line);
  if (!HasDisplay(line)) return ReportNoDisplay(argv[0]);
  return RunWindow(argc, argv);
}
