// The application object: the single-instance guard, the log window's lifetime and the
// modal run of the main window.
#pragma once

#include <memory>

#include "app/app_environment.h"
#include "platform/instance_lock.h"

namespace zantrix::app {

inline constexpr const char* kInstanceMutexName = "ZANTRIX-DD18CAF2-839B-4add-BDA9-F8B04F8E3AFC";
inline constexpr const char* kAnotherInstanceText =
    "There is already another instance of this application. Do you wish to run anyway?";
inline constexpr const char* kAppCaption = "Zantrix";

class ZantrixApp {
 public:
  explicit ZantrixApp(AppEnvironment environment);
  ~ZantrixApp();

  // Guards against a second copy, then runs the main window modally. Returns false in every
  // path, so that the program ends when the main window has closed.
  bool InitInstance();
  // Lets go of the instance lock (once) and returns the exit code.
  int ExitInstance();
  // InitInstance, then ExitInstance.
  int Run();

  bool holdsInstanceLock() const { return instanceMutex_ && instanceMutex_->held(); }

 private:
  void CreateLogWindow();   // step 4
  void DestroyLogWindow();  // step 6

  AppEnvironment environment_;
  std::unique_ptr<platform::InstanceLock> instanceMutex_;
};

}  // namespace zantrix::app
