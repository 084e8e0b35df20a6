// The window half of the program, loaded by the launcher (main.cpp) only when a window is to
// be opened: the toolkit's libraries are mapped by this module and not by the program itself.
#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/zantrix_app.h"
#include "guard/crash_guard.h"
#include "platform/executable.h"
#include "ui/qt_prompts.h"
#include "window_entry.h"

namespace {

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

}  // namespace

extern "C" void ZantrixWindowNoteExit() noexcept { zantrix::guard::NoteExit(); }

extern "C" int ZantrixWindowMain(int argc, char** argv) {
  QApplication application(argc, argv);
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
