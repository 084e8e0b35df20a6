// A command run through the shell, as a test starts the program or a helper: what it wrote
// (stdout and stderr together) and how it ended.
#pragma once

#include <sys/wait.h>

#include <string>

namespace zantrix::test {

struct ShellRun {
  std::string out;  // stdout and stderr together
  int status = -1;  // as waitpid gives it; -1 when the shell could not be started
  bool exited() const { return status != -1 && WIFEXITED(status); }
  int code() const { return exited() ? WEXITSTATUS(status) : -1; }
};

// Runs command with sh -c, its stderr sent to its stdout, and waits for it to end.
ShellRun Shell(const std::string& command);

}  // namespace zantrix::test
