// The program's guard against an extension that takes it down: every call into an extension
// is recorded in a file that outlives the process; the next start names the module the last
// run stopped in and offers to start without it, and a call that hangs during start-up is
// reported and ends the start instead of leaving a window that never comes.
#pragma once

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "guard/call_record.h"
#include "guard/skip_list.h"
#include "guard/watchdog.h"
#include "platform/prompts.h"

namespace zantrix::guard {

inline constexpr const char* kRecordFileName = "calls";
inline constexpr const char* kSkipFileName = "skipped-modules";
inline constexpr std::chrono::milliseconds kDefaultCallTimeLimit{10000};
// The exit code of a start the watchdog ended.
inline constexpr int kStuckExitCode = 124;
inline constexpr const char* kGuardCaption = "Zantrix";

// $XDG_STATE_HOME/zantrix when that is an absolute path, else <home>/.local/state/zantrix;
// empty when there is neither.
std::string DefaultStateFolder(const std::string& homeFolder);
// The folder and its missing parents, 0700. False with errno set when it cannot be made.
bool MakeStateFolder(const std::string& folder);

// "Zantrix stopped while <where> was running <call>. Start without this module?", where is
// the path below the executable folder when it lies there.
std::string StopQuestion(const std::string& where, ExtCall call);
// path relative to folder (ending in '/') when it lies below it.
std::string PathBelow(const std::string& path, const std::string& folder);

class CrashGuard {
 public:
  // Opens the record and the skip list in folder (made if missing). Null, with one line on
  // report (may be null), when there is no record to keep: the program then runs unguarded.
  static std::unique_ptr<CrashGuard> Open(const std::string& folder, std::FILE* report);
  ~CrashGuard();
  CrashGuard(const CrashGuard&) = delete;
  CrashGuard& operator=(const CrashGuard&) = delete;

  // After a run that ended inside an extension call, asks whether to start without that
  // module; Yes puts it on the skip list (written at once). A module that has changed since,
  // or is gone, is not asked about. Returns the answer, or 0 when nothing was asked.
  int AskAboutLastRun(platform::Prompts* prompts, const std::string& executableFolder);
  // From here on every call is recorded, and a call that runs longer than limit is reported
  // (a zero limit: no watchdog). Until StartupDone a stuck call ends the process.
  void Arm(std::chrono::milliseconds limit);
  void StartupDone() { startupDone_.store(true, std::memory_order_release); }
  // The program is on its way to its end (the window has closed, or a quit request came):
  // a stuck call ends the process again, as during the start, so that a Halt that never
  // returns is named at the next one. A call found stuck before, still running, ends it at
  // once. Later calls do nothing.
  void ClosingStarted();
  // The program's own work is over: the record stays active until the process ends (see
  // guard::KeepUntilExit), and record() is no longer there.
  void KeepUntilExit();
  // Writes the skip list when the scan dropped entries whose files have changed.
  void SaveSkipList();

  // What AskAboutLastRun found, in the question's words, for the log file; empty when the
  // last run ended outside any call.
  const std::string& lastRunNote() const { return lastRunNote_; }

  SkipList& skipList() { return skipList_; }
  CallRecord& record() { return *record_; }
  const std::string& folder() const { return folder_; }

 private:
  CrashGuard(std::string folder, std::unique_ptr<CallRecord> record, std::FILE* report);
  void OnStuck(const StuckCall& stuck);

  std::string folder_;
  std::unique_ptr<CallRecord> record_;
  std::FILE* report_;
  SkipList skipList_;
  std::string executableFolder_;
  std::atomic<bool> startupDone_{false};
  std::atomic<bool> closing_{false};
  std::chrono::milliseconds limit_{0};
  std::string lastRunNote_;
  std::unique_ptr<Watchdog> watchdog_;
};

}  // namespace zantrix::guard
