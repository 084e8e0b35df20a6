// Runs a piece of code in a forked child under a deadline, so that a test of something that
// could block (an open of a FIFO) fails instead of hanging the suite.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace zantrix::test {

// What became of the child: its exit status, or that the deadline killed it.
struct ChildOutcome {
  bool timedOut = false;
  int exitCode = -1;  // valid when the child exited
};

// body's result (0 to 255) becomes the child's exit status. The child is killed by SIGALRM
// after seconds.
template <typename Body>
ChildOutcome RunInChild(unsigned seconds, Body&& body) {
  ChildOutcome outcome;
  pid_t pid = fork();
  if (pid < 0) return outcome;
  if (pid == 0) {
    std::signal(SIGALRM, SIG_DFL);
    alarm(seconds);
    _exit(body());
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return outcome;
  }
  if (WIFSIGNALED(status)) outcome.timedOut = WTERMSIG(status) == SIGALRM;
  if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
  return outcome;
}

}  // namespace zantrix::test
