// What the program's start and end add to the crash guard beyond its own files: the lines for
// the log file, and the window system's connection to watch.
#pragma once

#include "extensions/extension_registry.h"
#include "guard/crash_guard.h"

namespace zantrix::app {

// The last run's stop and each module this start leaves out, in the log file; once the log
// settings are read.
void WriteGuardLogLines(const guard::CrashGuard& guard, const extensions::ExtensionRegistry& registry);
// The X connection's descriptor, -1 off X.
int DisplayConnectionFd();

}  // namespace zantrix::app
