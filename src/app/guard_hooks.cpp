#include "app/guard_hooks.h"

#include <dlfcn.h>

#include <QGuiApplication>
#include <string>

#include "logging/logger.h"

namespace zantrix::app {

// A start without stderr (from a menu) still finds in the log file which module the last run
// stopped in and which ones this start leaves out; written once the log settings are read.
void WriteGuardLogLines(const guard::CrashGuard& guard, const extensions::ExtensionRegistry& registry) {
  if (!guard.lastRunNote().empty()) logging::WriteProgramLine(zx::kLogWarning, guard.lastRunNote().c_str());
  for (const extensions::LoadRecord& record : registry.LoadRecords()) {
    if (record.outcome != extensions::LoadOutcome::kSkippedAfterStop) continue;
    std::string line = "skipped " + registry.RelativePath(record) + ": " + extensions::DescribeOutcome(record);
    logging::WriteProgramLine(zx::kLogWarning, line.c_str());
  }
}

// The X connection's descriptor, -1 off X. libxcb comes with the platform plugin: it is
// looked up there, not linked.
int DisplayConnectionFd() {
#if QT_CONFIG(xcb)
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->connection()) return -1;
  void* xcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_NOLOAD);
  if (!xcb) return -1;
  using GetFd = int (*)(xcb_connection_t*);
  auto getFd = reinterpret_cast<GetFd>(dlsym(xcb, "xcb_get_file_descriptor"));
  int fd = getFd ? getFd(x11->connection()) : -1;
  dlclose(xcb);  // gives back only the reference NOLOAD took
  return fd;
#else
  return -1;
#endif
}

}  // namespace zantrix::app
