/*
 * Reads the pipe until the command's output ends; only then does pclose wait and give the status.
 */
#include "support/shell_run.h"

#include <cstdio>

namespace zantrix::test {

ShellRun Shell(const std::string& command) {
  ShellRun run;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return run;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, pipe)) run.out.append(buf, n);
  run.status = pclose(pipe);
  return run;
}

}  // namespace zantrix::test
