/*
 * Records calls into modules in a state folder, uses what the last run left there to offer a start
 * without the module, and ends the process when a call hangs during the start or the closing. Open
 * comes first and gives no guard without a record. AskAboutLastRun has to come before Arm, because
 * it sets the executable folder that OnStuck reads on the watchdog's thread without a lock. Two
 * atomic flags, set by StartupDone and ClosingStarted, tell OnStuck whether to end the process or
 * only report. KeepUntilExit comes last, since it gives the record away.
 */
#include "guard/crash_guard.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace zantrix::guard {

// A relative or empty XDG_STATE_HOME is passed over. An empty result makes MakeStateFolder fail
// with ENOENT, so Open then gives no guard.
std::string DefaultStateFolder(const std::string& homeFolder) {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && state[0] == '/') return std::string(state) + "/zantrix";
  if (homeFolder.empty()) return {};
  return homeFolder + "/.local/state/zantrix";
}

bool MakeStateFolder(const std::string& folder) {
  if (folder.empty()) {
    errno = ENOENT;
    return false;
  }
  // Makes each parent in turn: "/a/b" gives "/a" at 2 and "/a/b" at 4. Starting at 1 keeps a
  // leading '/' from giving an empty part.
  for (size_t at = 1; at <= folder.size(); ++at) {
    if (at != folder.size() && folder[at] != '/') continue;
    std::string part = folder.substr(0, at);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  // EEXIST also comes back for a plain file of that name, so the end result is checked here.
  struct stat st {};
  if (stat(folder.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  return true;
}

// The added '/' keeps a sibling from matching: below "/opt/z", "/opt/z/m/a.so" becomes "m/a.so",
// but "/opt/z2/a.so" stays whole.
std::string PathBelow(const std::string& path, const std::string& folder) {
  std::string prefix = folder;
  if (!prefix.empty() && prefix.back() != '/') prefix += '/';
  return !prefix.empty() && path.starts_with(prefix) ? path.substr(prefix.size()) : path;
}

std::string StopQuestion(const std::string& where, ExtCall call) {
  return "Zantrix stopped while " + where + " was running " + CallName(call) + ". Start without this module?";
}

std::unique_ptr<CrashGuard> CrashGuard::Open(const std::string& folder, std::FILE* report) {
  auto say = [&](const std::string& line) {
    if (report) std::fprintf(report, "zantrix: %s\n", line.c_str());
  };
  if (!MakeStateFolder(folder)) {
    say("no crash guard: cannot make the state folder " + folder + ": " + std::strerror(errno));
    return nullptr;
  }
  std::string why;
  bool busy = false;
  std::unique_ptr<CallRecord> record = CallRecord::Open(folder + "/" + kRecordFileName, why, &busy);
  if (!record) {
    say("no crash guard: " + folder + "/" + kRecordFileName + ": " + why);
    return nullptr;
  }
  std::unique_ptr<CrashGuard> guard(new CrashGuard(folder, std::move(record), report));
  if (!guard->skipList_.Load(folder + "/" + kSkipFileName, why))
    say("cannot read " + folder + "/" + kSkipFileName + " (" + why + "); no module is left out");
  return guard;
}

CrashGuard::CrashGuard(std::string folder, std::unique_ptr<CallRecord> record, std::FILE* report)
    : folder_(std::move(folder)), record_(std::move(record)), report_(report) {}

CrashGuard::~CrashGuard() {
  // The watchdog's thread reads the record, so it is joined before the record is touched.
  watchdog_.reset();
  if (record_) record_->Deactivate();
}

void CrashGuard::KeepUntilExit() {
  watchdog_.reset();
  guard::KeepUntilExit(std::move(record_), limit_);
}

int CrashGuard::AskAboutLastRun(platform::Prompts* prompts, const std::string& executableFolder) {
  executableFolder_ = executableFolder;
  const std::optional<LeftCall>& left = record_->left();
  if (!left) return 0;
  auto say = [&](const std::string& line) {
    if (report_) std::fprintf(report_, "zantrix: %s\n", line.c_str());
  };
  if (left->path.empty()) {
    lastRunNote_ = "the last run stopped inside a call to an extension it could not name";
    say(lastRunNote_);
    return 0;
  }
  const std::string where = PathBelow(left->path, executableFolder);
  const std::string stopped = "the last run stopped while " + where + " was running " + CallName(left->call);
  struct stat st {};
  // A failed stat counts as a change, so a module that is gone is not asked about.
  if (stat(left->path.c_str(), &st) != 0 || st.st_size != left->size || st.st_mtim.tv_sec != left->mtimeSec ||
      st.st_mtim.tv_nsec != left->mtimeNsec) {
    lastRunNote_ = stopped + "; the file has changed since, so it is tried again";
    say(lastRunNote_);
    return 0;
  }
  // Set before prompts is looked at, so the note is there even when nobody can be asked.
  lastRunNote_ = stopped;
  if (!prompts) return 0;
  int answer = prompts->MessageBox(nullptr, StopQuestion(where, left->call), kGuardCaption,
                                   platform::kMbYesNo | platform::kMbIconWarning | platform::kMbTopMost);
  lastRunNote_ += answer == platform::kIdYes ? "; it is left out until the file changes" : "; it is kept, as asked";
  if (answer != platform::kIdYes) return answer;
  SkipEntry entry;
  entry.path = left->path;
  entry.size = left->size;
  entry.mtimeSec = left->mtimeSec;
  entry.mtimeNsec = left->mtimeNsec;
  entry.added = static_cast<int64_t>(std::time(nullptr));
  entry.call = CallName(left->call);
  // Added before saving: if the write fails, the list in memory still leaves the module out of
  // this run.
  skipList_.Add(std::move(entry));
  std::string why;
  if (!skipList_.Save(why))
    say("cannot write " + skipList_.path() + " (" + why + "); " + where + " is left out of this start only");
  return answer;
}

void CrashGuard::Arm(std::chrono::milliseconds limit) {
  limit_ = limit;
  // Active before the watchdog starts to look at it.
  record_->Activate();
  if (limit.count() > 0)
    watchdog_ = std::make_unique<Watchdog>(*record_, limit, [this](const StuckCall& stuck) { OnStuck(stuck); });
}

void CrashGuard::ClosingStarted() {
  // The flag is set before LookAgain, so a call reported earlier finds closing_ true when OnStuck
  // gets it again.
  if (closing_.exchange(true, std::memory_order_acq_rel)) return;
  if (watchdog_) watchdog_->LookAgain();
}

void CrashGuard::SaveSkipList() {
  std::string why;
  if (skipList_.changed() && !skipList_.Save(why) && report_)
    std::fprintf(report_, "zantrix: cannot write %s (%s)\n", skipList_.path().c_str(), why.c_str());
}

void CrashGuard::OnStuck(const StuckCall& stuck) {
  std::string where = stuck.path.empty() ? std::string("an extension") : PathBelow(stuck.path, executableFolder_);
  // Both flags are read once, so the line printed and the exit below agree.
  bool starting = !startupDone_.load(std::memory_order_acquire);
  bool closing = closing_.load(std::memory_order_acquire);
  if (report_) {
    std::fprintf(report_, "zantrix: %s has been running %s for %.1f s and does not return%s\n", where.c_str(),
                 CallName(stuck.call), static_cast<double>(stuck.running.count()) / 1000.0,
                 starting  ? "; the start is stopped, and the next one offers to leave it out"
                 : closing ? "; the program is stopped, and the next start offers to leave it out"
                           : "");
    // _exit does not flush stdio streams, so the line could be lost without this.
    std::fflush(report_);
  }
  // _exit runs no destructors or exit handlers, so the record is not deactivated on the way out.
  if (starting || closing) _exit(kStuckExitCode);
}

}  // namespace zantrix::guard
