// The list of modules a start leaves out: what it writes reads back the same, and a file
// that changes is tried again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "guard/skip_list.h"
#include "support/temp_dir.h"

namespace zantrix::guard {
namespace {

using zantrix::test::TempDir;

// Size and modification time are what stat reports at this moment, so the file has to be written
// before the call, and a later change to it makes the entry stale. The added time is fixed; the
// tests that use this helper do not compare it.
SkipEntry EntryFor(const std::string& path, const std::string& call = "GetZantrixExtDllInfo") {
  struct stat st {};
  stat(path.c_str(), &st);
  return SkipEntry{path, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec, 1766000000, call};
}

TEST(SkipListTest, EveryPathReadsBackAsItWasWritten) {
  // A tab parts the path from the fields before it and a newline ends the entry, so both need
  // escaping, and so does the backslash: the literal backslash and n in the fourth path must not
  // come back as a newline.
  const char* paths[] = {"/plain/A.dll",        "/with space/and\ttab.dll", "/line\nbreak.dll",
                         "/back\\slash\\n.dll", "/ünïcode/Mödul.dll",       "/trailing\\"};
  for (const char* path : paths) {
    SCOPED_TRACE(path);
    SkipEntry in{path, 12345, 1700000000, 999999999, 1766000000, "its start-up code (dlopen)"};
    std::string line = SkipList::Format(in);
    EXPECT_EQ(line.find('\n'), std::string::npos) << "one line per entry";
    SkipEntry out;
    ASSERT_TRUE(SkipList::Parse(line, out));
    EXPECT_EQ(out.path, in.path);
    EXPECT_EQ(out.size, in.size);
    EXPECT_EQ(out.mtimeSec, in.mtimeSec);
    EXPECT_EQ(out.mtimeNsec, in.mtimeNsec);
    EXPECT_EQ(out.added, in.added);
    EXPECT_EQ(out.call, in.call);
  }
  SkipEntry out;
  // In turn: an empty line, no tab and path, a size that is no number, a negative size, an unknown
  // escape, and nothing after the tab.
  for (const char* bad : {"", "12 3.4 5 call", "x 1.0 2 call\t/p", "-1 1.0 2 c\t/p", "1 1.0 2 c\t/p\\q", "1 1.0 2 c\t"})
    EXPECT_FALSE(SkipList::Parse(bad, out)) << bad;
}

TEST(SkipListTest, ALeftOutFileStaysOutUntilItChanges) {
  TempDir dir;
  std::string module = dir.Write("Crash.dll", "first");
  std::string why;
  {
    SkipList list;
    ASSERT_TRUE(list.Load(dir.File("skipped"), why));
    list.Add(EntryFor(module));
    ASSERT_TRUE(list.Save(why)) << why;
  }
  SkipList list;
  ASSERT_TRUE(list.Load(dir.File("skipped"), why));
  ASSERT_NE(list.Find(module), nullptr);
  EXPECT_EQ(list.Find(module)->call, "GetZantrixExtDllInfo");
  EXPECT_EQ(list.Find(dir.File("Other.dll")), nullptr);
  EXPECT_FALSE(list.changed());

  // Replaced by a new build (another size): tried again, and the line goes with the next save.
  dir.Write("Crash.dll", "the new build");
  // The entry holds 5 bytes and the file now has 13. The look-up that meets the mismatch also
  // marks the list changed, so Find has to come before changed() and Save here.
  EXPECT_EQ(list.Find(module), nullptr);
  EXPECT_TRUE(list.changed());
  ASSERT_TRUE(list.Save(why));
  SkipList reread;
  ASSERT_TRUE(reread.Load(dir.File("skipped"), why));
  EXPECT_TRUE(reread.entries().empty());
}

TEST(SkipListTest, TheSameSizeWithAnotherTimeIsAnotherFile) {
  TempDir dir;
  std::string module = dir.Write("Crash.dll", "12345");
  SkipList list;
  std::string why;
  ASSERT_TRUE(list.Load(dir.File("skipped"), why));
  list.Add(EntryFor(module));
  // The size stays at 5 bytes; only the times move. The entry was made before this, so it still
  // holds the earlier modification time.
  struct timespec times[2] = {{1600000000, 0}, {1600000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, module.c_str(), times, 0), 0);
  EXPECT_EQ(list.Find(module), nullptr);
}

TEST(SkipListTest, LinesItCannotReadAreKeptAndABrokenListIsNeverWrittenOver) {
  TempDir dir;
  std::string module = dir.Write("Crash.dll", "x");
  dir.Write("skipped", "# heading\nsomething a person wrote\n" + SkipList::Format(EntryFor(module)) + "\n");
  std::string why;
  {
    SkipList list;
    ASSERT_TRUE(list.Load(dir.File("skipped"), why));
    ASSERT_EQ(list.entries().size(), 1u);
    list.Add(EntryFor(dir.Write("Second.dll", "y"), "Init"));
    ASSERT_TRUE(list.Save(why));
  }
  std::ifstream in(dir.File("skipped"));
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("something a person wrote\n"), std::string::npos) << text;

  // A FIFO under the name: refused without waiting, and nothing is saved over it.
  ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
  // The load runs in a child because a blocking open would stop the whole suite. If alarm kills
  // the child, WIFEXITED is false below.
  pid_t pid = fork();
  if (pid == 0) {
    alarm(5);
    SkipList list;
    std::string w;
    bool loaded = list.Load(dir.File("fifo"), w);
    list.Add(EntryFor(module));
    // Status 0 needs both refusals: the load fails, and so does the save, although an entry was
    // added in between.
    _exit(!loaded && !list.Save(w) ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "hung on the FIFO";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace zantrix::guard
