#include "app/zantrix_app.h"

#include "app/guard_hooks.h"
#include "app/main_dialog.h"
#include "app/quit_requests.h"
#include "devicepage/halt_worker.h"
#include "extensions/extension_registry.h"
#include "guard/crash_guard.h"
#include "ui/log_window.h"

namespace zantrix::app {

ZantrixApp::ZantrixApp(AppEnvironment environment) : environment_(std::move(environment)) {}

ZantrixApp::~ZantrixApp() { ExitInstance(); }

bool ZantrixApp::InitInstance() {
  // The named lock, kept whatever the outcome.
  instanceMutex_ = std::make_unique<platform::InstanceLock>(environment_.lockFolder);
  platform::LockState state = instanceMutex_->Create(kInstanceMutexName);

  // Another copy holds the lock: ask.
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

  // A quit request from the desktop (SIGTERM at logout, SIGINT, SIGHUP) or from Qt closes
  // the main window like its close button, from here to the end of the destroy sequence.
  QuitRequests quitRequests(environment_.catchQuitSignals);

  // The hidden log window.
  CreateLogWindow();

  // The main window, run modally; everything the program does happens inside.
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
      // The program is on its way to its end from the moment the window closes or a quit
      // request comes, also one that a halt's wait holds back until its worker ends: a call
      // that does not return from then on (a Halt that Capture off started and that still
      // runs, one at close) ends the program and is named at the next start.
      if (crashGuard) {
        QObject::connect(&dialog, &QDialog::finished, &dialog, [&crashGuard] { crashGuard->ClosingStarted(); });
        devicepage::SetHeldQuitNote([&crashGuard] { crashGuard->ClosingStarted(); });
      }
      dialog.RunModal(&quitRequests);
      if (crashGuard) crashGuard->ClosingStarted();
      dialog.Destroy();
      devicepage::SetHeldQuitNote({});
    }
    // The log window goes after the main window's destroy sequence.
    DestroyLogWindow();
    // The main window object goes at the end of this block.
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

// Published for the loggers, hidden; its widgets are made when a logger or the log options
// page first shows it, so a start that never does pays nothing for them.
void ZantrixApp::CreateLogWindow() { ui::PrepareTheLogWindow(); }
// After the main window's destroy sequence: no page and no worker of one is left.
void ZantrixApp::DestroyLogWindow() { ui::DestroyTheLogWindow(); }

}  // namespace zantrix::app
