#include "app/zantrix_app.h"

#include <dlfcn.h>

#include <QGuiApplication>

#include "app/main_dialog.h"
#include "extensions/extension_registry.h"
#include "guard/crash_guard.h"
#include "logging/log_window.h"
#include "logging/logger.h"

namespace zantrix::app {
namespace {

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

}  // namespace

ZantrixApp::ZantrixApp(AppEnvironment environment) : environment_(std::move(environment)) {}

ZantrixApp::~ZantrixApp() { ExitInstance(); }

bool ZantrixApp::InitInstance() {
  // 1. The named lock, kept whatever the outcome.
  instanceMutex_ = std::make_unique<platform::InstanceLock>(environment_.lockFolder);
  platform::LockState state = instanceMutex_->Create(kInstanceMutexName);

  // 2. Another copy holds the lock: ask.
  if (state == platform::LockState::kAlreadyExists) {
    int answer = environment_.prompts->MessageBox(
        nullptr, kAnotherInstanceText, kAppCaption,
        platform::kMbYesNo | platform::kMbIconWarning | platform::kMbDefButton2 | platform::kMbTopMost);
    if (answer != platform::kIdYes) return false;
  }

  // The crash guard: after a run that an extension took down, ask whether to start
  // without it; from here on every call into an extension is recorded.
  std::unique_ptr<guard::CrashGuard> crashGuard;
  if (!environment_.stateFolder.empty())
    crashGuard = guard::CrashGuard::Open(environment_.stateFolder, environment_.skipReport);
  if (crashGuard) {
    crashGuard->AskAboutLastRun(environment_.prompts, environment_.executableFolder);
    crashGuard->Arm(environment_.callTimeLimit);
    guard::WatchDisplayConnection(DisplayConnectionFd());
  }

  // 3. There is no COM on this platform.

  // 4. The hidden log window.
  CreateLogWindow();

  // 5. The main window, run modally; everything the program does happens inside.
  {
    extensions::ExtensionRegistry registry(environment_.executableFolder);
    registry.ReportSkipsTo(environment_.skipReport);
    if (crashGuard) registry.SetSkipList(&crashGuard->skipList());
    MainDialog dialog(environment_, registry);
    if (dialog.Create()) {
      dialog.Initialise();
      if (crashGuard) {
        crashGuard->SaveSkipList();
        crashGuard->StartupDone();
        WriteGuardLogLines(*crashGuard, registry);
      }
      dialog.RunModal();
      if (crashGuard) crashGuard->ClosingStarted();
      dialog.Destroy();
    }
    // 6. The log window goes after the main window's destroy sequence.
    DestroyLogWindow();
    // 7. The main window object goes at the end of this block.
  }
  // Extension modules stay loaded until the process ends: the registry never unloads them,
  // and their clean-up code at exit is still watched.
  if (crashGuard) crashGuard->KeepUntilExit();
  return false;
}

int ZantrixApp::ExitInstance() {
  if (instanceMutex_) {
    instanceMutex_->Close();
    instanceMutex_.reset();
  }
  return 0;
}

int ZantrixApp::Run() {
  InitInstance();
  return ExitInstance();
}

// Hidden until a logger or the log options page shows it; published for the loggers.
void ZantrixApp::CreateLogWindow() { logging::CreateTheLogWindow(); }
// After the main window's destroy sequence: no page and no worker of one is left.
void ZantrixApp::DestroyLogWindow() { logging::DestroyTheLogWindow(); }

}  // namespace zantrix::app
