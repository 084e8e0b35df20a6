// Small helpers shared by the settings tests.
#pragma once

#include <errno.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <pugixml.hpp>

#include <functional>
#include <memory>
#include <string>

#include "util/xml_document.h"

namespace zantrix::test {

// A factory that cannot create documents, as on a machine without the XML library.
class NoXmlFactory final : public util::XmlDocumentFactory {
 public:
  std::unique_ptr<pugi::xml_document> Create() const override { return nullptr; }
};

// The first "Setting" element called name (exact spelling) in a file on disk; empty when
// the file does not parse or holds no such setting. The document must outlive the node.
inline pugi::xml_node SettingOnDisk(pugi::xml_document& doc, const std::string& path, const std::string& name) {
  if (!doc.load_file(path.c_str())) return {};
  return doc.select_node(("//Setting[@Name='" + name + "']").c_str()).node();
}

// How a child process of RunInChild ended and what it wrote.
struct ChildOutcome {
  bool exited = false;  // by itself, with code; otherwise killed by signal
  int code = -1;
  int signal = 0;
  std::string output;
};

// Runs body in a forked child that alarm() ends after seconds, so that a step which would
// hang fails the test instead of stalling it. body writes what the test should see to the
// descriptor it is given and returns the exit code. meanwhile, when given, runs in the
// parent again and again until the child has ended.
inline ChildOutcome RunInChild(const std::function<int(int out)>& body, unsigned seconds,
                               const std::function<void()>& meanwhile = {}) {
  ChildOutcome outcome;
  int fds[2];
  if (pipe(fds) != 0) return outcome;
  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return outcome;
  }
  if (pid == 0) {
    close(fds[0]);
    alarm(seconds);
    _exit(body(fds[1]));
  }
  close(fds[1]);
  int status = 0;
  if (meanwhile) {
    while (waitpid(pid, &status, WNOHANG) == 0) meanwhile();
  } else {
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  char buffer[4096];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) outcome.output.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  outcome.exited = WIFEXITED(status);
  outcome.code = outcome.exited ? WEXITSTATUS(status) : -1;
  outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return outcome;
}

// Writes text to a descriptor whole (a child's report to its parent).
inline void Report(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace zantrix::test
