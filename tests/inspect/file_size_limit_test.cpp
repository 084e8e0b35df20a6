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

// Runs argv in work with env, its stdout appended to out and its stderr in err, under a file
// size limit of limit bytes with SIGXFSZ at its default; returns the wait status.
int RunLimited(std::vector<std::string> argv, std::vector<std::string> env, const std::string& work,
               const std::string& out, const std::string& err, rlim_t limit) {
  std::vector<char*> argp, envp;
  for (std::string& a : argv) argp.push_back(a.data());
  for (std::string& e : env) envp.push_back(e.data());
  argp.push_back(nullptr);
  envp.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int o = open(out.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const rlimit both{limit, limit};
    struct sigaction deflt {};
    deflt.sa_handler = SIG_DFL;
    if (o < 0 || e < 0 || dup2(o, STDOUT_FILENO) < 0 || dup2(e, STDERR_FILENO) < 0 ||
        sigaction(SIGXFSZ, &deflt, nullptr) != 0 || setrlimit(RLIMIT_FSIZE, &both) != 0 || chdir(work.c_str()) != 0)
      _exit(126);
    alarm(60);  // outlives the exec
    execve(argp[0], argp.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return status;
}

TEST(FileSizeLimit, AWriteBeyondItDoesNotEndTheProgram) {
  zantrix::test::TempDir layout;
  const std::vector<std::vector<std::string>> rows = {{"--version"}, {"--inspect", "--layout", layout.path()}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.front());
    zantrix::test::TempDir work;
    const std::string out = work.Write("out.txt", std::string(kLimit, 'x'));
    const std::string err = work.File("err.txt");
    std::vector<std::string> argv = {ZX_ZANTRIX};
    argv.insert(argv.end(), row.begin(), row.end());
    const int status =
        RunLimited(argv, {"HOME=" + work.path(), "XDG_RUNTIME_DIR=" + work.path(), "PATH=/usr/bin:/bin", "LANG=C"},
                   work.path(), out, err, kLimit);
    ASSERT_FALSE(WIFSIGNALED(status)) << "ended by " << strsignal(WTERMSIG(status));
    EXPECT_LT(WEXITSTATUS(status), 126) << zantrix::test::ReadFile(err);
    struct stat st {};
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, static_cast<off_t>(kLimit)) << "nothing went beyond the limit";
  }
}

// ulimit -f 500 (in blocks of 1024 bytes): the window comes up and runs its loop. A card
// manager whose first timer tick calls exit(3) ends it there, so status 3 says it got that far
// (a sanitizer build's leak check, which would answer such an end with a status of its own, is
// off).
TEST(FileSizeLimit, TheWindowStartsUnderASmallLimit) {
  zantrix::test::TempDir work;
  const std::string exe = work.MakeDir("exe");
  work.MakeDir("exe/CardManagers");
  ASSERT_TRUE(zantrix::test::CopyFile(ZX_ZANTRIX, exe + "/zantrix"));
  chmod((exe + "/zantrix").c_str(), 0755);
  ASSERT_TRUE(zantrix::test::CopyFile(ZX_TIMER_EXIT, exe + "/CardManagers/MgrKolbe.dll"));
  // With the demo's settings and model file nothing is asked before the window is up.
  for (const char* file : {"Zantrix.xml", "ModelsNew.xml"})
    ASSERT_TRUE(
        zantrix::test::CopyFile(std::string(ZX_SOURCE_DIR) + "/extensions/demo/layout/" + file, work.File(file)));
  const std::string err = work.File("err.txt");
  const int status = RunLimited({exe + "/zantrix", "-platform", "offscreen"},
                                {"HOME=" + work.path(), "XDG_RUNTIME_DIR=" + work.path(), "PATH=/usr/bin:/bin",
                                 "LANG=C", "ASAN_OPTIONS=detect_leaks=0"},
                                work.path(), work.File("out.txt"), err, 500 * 1024);
  ASSERT_FALSE(WIFSIGNALED(status)) << "ended by " << strsignal(WTERMSIG(status)) << "\n"
                                    << zantrix::test::ReadFile(err);
  EXPECT_EQ(WEXITSTATUS(status), 3) << zantrix::test::ReadFile(err);
}

}  // namespace
