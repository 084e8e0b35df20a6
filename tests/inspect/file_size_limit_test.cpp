// The program under a file size limit (ulimit -f, soft and hard, set in the child before the
// exec): a write beyond it fails (EFBIG) instead of ending the program with SIGXFSZ. Its
// report goes to a file that already holds the limit, so its first write goes beyond it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

constexpr rlim_t kLimit = 4096;

TEST(FileSizeLimit, AWriteBeyondItDoesNotEndTheProgram) {
  zantrix::test::TempDir layout;
  const std::vector<std::vector<std::string>> rows = {{"--version"}, {"--inspect", "--layout", layout.path()}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.front());
    zantrix::test::TempDir work;
    const std::string out = work.Write("out.txt", std::string(kLimit, 'x'));
    const std::string err = work.File("err.txt");
    std::vector<std::string> argv = {ZX_ZANTRIX}, env = {"HOME=" + work.path(), "XDG_RUNTIME_DIR=" + work.path(),
                                                         "PATH=/usr/bin:/bin", "LANG=C"};
    argv.insert(argv.end(), row.begin(), row.end());
    std::vector<char*> argp, envp;
    for (std::string& a : argv) argp.push_back(a.data());
    for (std::string& e : env) envp.push_back(e.data());
    argp.push_back(nullptr);
    envp.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      const int o = open(out.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      const rlimit limit{kLimit, kLimit};
      struct sigaction deflt {};
      deflt.sa_handler = SIG_DFL;
      if (o < 0 || e < 0 || dup2(o, STDOUT_FILENO) < 0 || dup2(e, STDERR_FILENO) < 0 ||
          sigaction(SIGXFSZ, &deflt, nullptr) != 0 || setrlimit(RLIMIT_FSIZE, &limit) != 0 ||
          chdir(work.path().c_str()) != 0)
        _exit(126);
      alarm(60);  // outlives the exec
      execve(argp[0], argp.data(), envp.data());
      _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_FALSE(WIFSIGNALED(status)) << "ended by " << strsignal(WTERMSIG(status));
    EXPECT_LT(WEXITSTATUS(status), 126) << zantrix::test::ReadFile(err);
    struct stat st {};
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, static_cast<off_t>(kLimit)) << "nothing went beyond the limit";
  }
}

}  // namespace
