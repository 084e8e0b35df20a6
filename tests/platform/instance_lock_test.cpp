#include "platform/instance_lock.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <pwd.h>

#include <initializer_list>
#include <string>

#include "support/as_nobody.h"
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

TEST(InstanceLock, ALockThatCannotBeMadeIsNoOtherCopy) {
  test::TempDir dir;
  // A planted link is never followed, and says nothing about another copy.
  ASSERT_EQ(symlink("/etc/passwd", (dir.path() + "/LINKED.lock").c_str()), 0);
  InstanceLock linked(dir.path());
  EXPECT_EQ(linked.Create("LINKED"), LockState::kFailed);
  EXPECT_EQ(InstanceLock(dir.File("missing")).Create("N"), LockState::kFailed) << "no such folder";
}

// Another user's copy (this process, as root) against a start by nobody.
class InstanceLockOtherUser : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::CanRunAsNobody()) GTEST_SKIP() << "needs root to start a child as another user";
    struct passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    nobodyUid = nobody->pw_uid;
    probe = dir.Copy(ZX_PLATFORM_PROBE);
    ASSERT_FALSE(probe.empty());
  }
  // The states nobody's start gets for n locks of that name taken one after the other.
  std::string StartAsNobody(const std::string& folder, const std::string& name, int n = 1) {
    test::ChildRun run = test::RunAsNobody({probe, "lock", folder, name, std::to_string(n)}, 5);
    if (!run.exited) return "killed: the start waited or crashed";
    return run.code == 0 ? run.output : "exit " + std::to_string(run.code);
  }
  static std::string States(std::initializer_list<LockState> states) {
    std::string text;
    for (LockState s : states) text += (text.empty() ? "" : " ") + std::to_string(static_cast<int>(s));
    return text;
  }

  test::NobodyDir dir;
  std::string probe;
  uid_t nobodyUid = 0;
};

TEST_F(InstanceLockOtherUser, OnlyALockAnotherCopyHoldsCountsAsRunning) {
  // A folder nobody may read and search but not write; a shared folder like /tmp.
  std::string own = dir.MakeDir("own");
  std::string shared = dir.MakeDir("shared");
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  EXPECT_EQ(InstanceLock::PathFor(shared, "NAME"), shared + "/NAME.uid0.lock");
  EXPECT_EQ(InstanceLock::PathFor(own, "NAME"), own + "/NAME.lock");

  // Another user's copy runs, its lock made under a strict umask. Each row starts two copies
  // as nobody, one after the other.
  mode_t old = umask(077);
  InstanceLock otherCopy(own);
  ASSERT_EQ(otherCopy.Create("HELD"), LockState::kCreated);
  InstanceLock otherInShared(shared);
  ASSERT_EQ(otherInShared.Create("NAME"), LockState::kCreated);
  umask(old);
  dir.Write("own/UNREADABLE.lock", "");
  chmod(dir.File("own/UNREADABLE.lock").c_str(), 0);
  ASSERT_EQ(mkfifo(dir.File("own/PIPE.lock").c_str(), 0644), 0);

  struct Row {
    const char* why;
    std::string folder;
    const char* name;
    std::string expected;
  } rows[] = {
      {"another user's copy holds a lock this user may read", own, "HELD",
       States({LockState::kAlreadyExists, LockState::kAlreadyExists})},
      {"a folder this user may not write: no lock, no other copy", own, "FRESH",
       States({LockState::kFailed, LockState::kFailed})},
      {"another user's lock file this user may not read", own, "UNREADABLE",
       States({LockState::kFailed, LockState::kFailed})},
      {"a pipe where the lock file would be: never waited on", own, "PIPE",
       States({LockState::kFailed, LockState::kFailed})},
      {"shared folder: this user's own lock, and a second copy sees it", shared, "NAME",
       States({LockState::kCreated, LockState::kAlreadyExists})},
  };
  for (const Row& r : rows) EXPECT_EQ(StartAsNobody(r.folder, r.name, 2), r.expected) << r.why;
}

TEST_F(InstanceLockOtherUser, InASharedFolderAnotherUsersFilesCannotBlockOrFoolThisUser) {
  std::string shared = dir.MakeDir("shared");
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  std::string nobodys = shared + "/NAME.uid" + std::to_string(nobodyUid) + ".lock";
  // Each planted by another user under this user's own lock name.
  struct Row {
    const char* why;
    void (*plant)(const std::string& path);
  } rows[] = {
      {"a file of another user's, held by it",
       [](const std::string& path) { ASSERT_EQ(close(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644)), 0); }},
      {"a link", [](const std::string& path) { ASSERT_EQ(symlink("/etc/passwd", path.c_str()), 0); }},
      {"a pipe", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0666), 0); }},
  };
  for (const Row& r : rows) {
    r.plant(nobodys);
    int held = open(nobodys.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
    if (held >= 0) flock(held, LOCK_SH);
    EXPECT_EQ(StartAsNobody(shared, "NAME"), States({LockState::kFailed})) << r.why << ": starts as the first";
    if (held >= 0) close(held);
    unlink(nobodys.c_str());
  }
  // Another user's lock under the old shared name is no concern of this user's.
  int planted = open((shared + "/NAME.lock").c_str(), O_RDONLY | O_CREAT, 0644);
  ASSERT_GE(planted, 0);
  ASSERT_EQ(flock(planted, LOCK_EX), 0);
  EXPECT_EQ(StartAsNobody(shared, "NAME"), States({LockState::kCreated}));
  close(planted);
}

}  // namespace
}  // namespace zantrix::platform
