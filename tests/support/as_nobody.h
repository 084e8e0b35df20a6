// Runs a program as the unprivileged user nobody in a child, through setpriv, for the
// permission cases: as root (where CI runs) every permission check would pass.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace zantrix::test {

// True if any user may search every folder on the way to path, path included.
bool EveryUserMayEnter(const std::string& path);

// A temporary folder another user may enter and read (0755), made where that user can reach
// it. The build tree may lie in a folder only its owner can enter (a clone in a `mktemp -d`
// folder or in a home folder), so whatever a child started as nobody runs or reads is copied
// in here, the programs included.
class NobodyDir : public TempDir {
 public:
  NobodyDir();
  // Copies the file from (its mode kept) to relative, or to from's own name in the folder;
  // returns the copy's full path, or an empty string when it could not be copied.
  std::string Copy(const std::string& from, const std::string& relative = {}) const;
  // The fixture extensions find the call recorder through a run path into the build tree:
  // copies the recorder into lib/ here and returns the environment entry that makes a child
  // load the copy ("LD_LIBRARY_PATH=..."), or an empty string when it could not be copied.
  std::string FixtureLibraryPath() const;
};

struct ChildRun {
  bool exited = false;  // false: killed (by the deadline or a crash) or never started
  int code = -1;        // exit code when exited
  std::string output;   // what it wrote to stdout
};

// Only root may start a child as another user.
inline bool CanRunAsNobody() { return geteuid() == 0; }

// argv[0] is the program's full path. The child is killed once deadlineSeconds have passed,
// so a program that would wait for ever fails instead of hanging the test. environment
// ("NAME=value" each) is added to the test's own.
inline ChildRun RunAsNobody(const std::vector<std::string>& argv, unsigned deadlineSeconds = 10,
                            const std::vector<std::string>& environment = {}) {
  ChildRun run;
  if (!argv.empty() && argv[0].starts_with('/') && !EveryUserMayEnter(argv[0].substr(0, argv[0].rfind('/') + 1)))
    ADD_FAILURE() << argv[0] << " lies in a folder the user nobody cannot enter: copy it into a NobodyDir";
  int out[2];
  if (pipe(out) != 0) return run;
  pid_t pid = fork();
  if (pid < 0) return run;
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    for (const std::string& e : environment) putenv(const_cast<char*>(e.c_str()));  // lives until exec
    std::vector<std::string> all = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"};
    all.insert(all.end(), argv.begin(), argv.end());
    std::vector<char*> args;
    for (std::string& a : all) args.push_back(a.data());
    args.push_back(nullptr);
    alarm(deadlineSeconds);  // carried over exec
    execvp("setpriv", args.data());
    _exit(127);
  }
  close(out[1]);
  char buffer[4096];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) run.output.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.exited = WIFEXITED(status);
  run.code = run.exited ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace zantrix::test
