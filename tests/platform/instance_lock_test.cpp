#include "platform/instance_lock.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include "support/temp_dir.h"

namespace zantrix::platform {
namespace {

// What a start in another process finds: fork, probe, report through the exit code.
LockState ProbeFromChild(const std::string& folder, const std::string& name) {
  pid_t pid = fork();
  if (pid == 0) {
    InstanceLock lock(folder);
    _exit(static_cast<int>(lock.Create(name)));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return static_cast<LockState>(WEXITSTATUS(status));
}

TEST(InstanceLock, FirstHolderCreatesAndLaterStartsSeeIt) {
  test::TempDir dir;
  InstanceLock first(dir.path());
  EXPECT_EQ(first.Create("NAME"), LockState::kCreated);
  EXPECT_TRUE(first.held());
  EXPECT_EQ(ProbeFromChild(dir.path(), "NAME"), LockState::kAlreadyExists);
  EXPECT_EQ(ProbeFromChild(dir.path(), "OTHER"), LockState::kCreated) << "another name is another lock";

  // A second copy that runs anyway joins the holders: with the first gone, a third start
  // still sees the second.
  InstanceLock second(dir.path());
  EXPECT_EQ(second.Create("NAME"), LockState::kAlreadyExists);
  first.Close();
  EXPECT_EQ(ProbeFromChild(dir.path(), "NAME"), LockState::kAlreadyExists);
  second.Close();
  EXPECT_EQ(ProbeFromChild(dir.path(), "NAME"), LockState::kCreated) << "the lock goes with its holders";
}

TEST(InstanceLock, CloseReleasesOnceAndIsSafeToRepeat) {
  test::TempDir dir;
  InstanceLock lock(dir.path());
  ASSERT_EQ(lock.Create("N"), LockState::kCreated);
  lock.Close();
  EXPECT_FALSE(lock.held());
  lock.Close();
  EXPECT_EQ(ProbeFromChild(dir.path(), "N"), LockState::kCreated);
}

TEST(InstanceLock, LockFileThatMayNotBeOpenedCountsAsRunning) {
  test::TempDir dir;
  // A planted link in a shared folder is never followed: it is refused like a foreign lock.
  ASSERT_EQ(symlink("/etc/passwd", (dir.path() + "/LINKED.lock").c_str()), 0);
  InstanceLock linked(dir.path());
  EXPECT_EQ(linked.Create("LINKED"), LockState::kAccessDenied);

  if (geteuid() != 0) {
    dir.Write("FOREIGN.lock", "");
    chmod(dir.File("FOREIGN.lock").c_str(), 0);
    InstanceLock foreign(dir.path());
    EXPECT_EQ(foreign.Create("FOREIGN"), LockState::kAccessDenied);
  }
}

}  // namespace
}  // namespace zantrix::platform
