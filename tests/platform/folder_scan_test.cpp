/*
 * Runs folder scans over temporary trees and checks which entries come back, in what order, and
 * why others are passed over. A scan is built on the executable folder's path with its trailing
 * '/', opened with a subfolder, a pattern and a mask of excluded attributes, then drained with
 * Next until it returns 0. The Scan helper does this for most tests and checks the paths on the
 * way. Tests that need the skipped entries or null buffers drive FolderScan themselves, and the
 * permission test runs the scan in a child process as another user.
 */
#include "platform/folder_scan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/as_nobody.h"
#include "support/scoped_inode_flag.h"
#include "support/temp_dir.h"

namespace zantrix::platform {
namespace {

// Drains one scan and returns the names in the order Next gave them. A null or empty folder adds
// no path part: "Mods" with "b.dll" must give exeFolder/Mods/b.dll, while null gives
// exeFolder/b.dll.
std::vector<std::string> Scan(const std::string& exeFolder, const char* folder, const char* pattern, uint32_t exclude) {
  FolderScan scan(exeFolder + "/");
  scan.Open(folder, pattern, exclude);
  std::vector<std::string> names;
  char path[kMaxPath];
  FindRecord record;
  while (scan.Next(path, &record)) {
    EXPECT_EQ(std::string(path), exeFolder + "/" + (folder && *folder ? std::string(folder) + "/" : "") + record.name);
    names.push_back(record.name);
  }
  EXPECT_EQ(scan.Next(path, &record), 0) << "stays exhausted";
  return names;
}

// A '*' may take nothing, and must be able to take more when the rest fails: in "a.b.dll" it first
// stops at "a", finds ".b.dll" is not ".dll", and has to go on to "a.b". A '?' takes exactly one
// character, so "?.dll" refuses "ab.dll".
TEST(MatchesPattern, WildcardsIgnoreAsciiCase) {
  struct Row {
    const char* pattern;
    const char* name;
    bool match;
  } rows[] = {
      {"*.dll", "a.dll", true},      {"*.dll", "A.DLL", true},  // letter case does not matter, as on Windows
      {"*.dll", "x.Dll", true},      {"*.dll", ".dll", true},   // an empty stem still matches
      {"*.dll", "a.dll.bak", false}, {"*.dll", "a.dl", false}, {"*.dll", "adll", false}, {"*.dll", "a.b.dll", true},
      {"?.dll", "ab.dll", false},    {"?.dll", "b.dll", true}, {"*", "", true},          {"**a*", "xxa", true},
  };
  for (const Row& r : rows) EXPECT_EQ(MatchesPattern(r.pattern, r.name), r.match) << r.pattern << " " << r.name;
}

TEST(FolderScan, YieldsMatchingFilesInNameOrderSkippingExcluded) {
  test::TempDir dir;
  dir.Write("Mods/b.dll", "x");
  dir.Write("Mods/A.DLL", "x");
  dir.Write("Mods/c.txt", "x");
  dir.Write("Mods/.hidden.dll", "x");
  // The folder's name fits the pattern on purpose, so only its attribute can keep it out of the
  // result.
  dir.MakeDir("Mods/folder.dll");
  dir.Write("Mods/a2.dll", "x");
  ASSERT_EQ(mkfifo(dir.File("Mods/pipe.dll").c_str(), 0600), 0);
  ASSERT_EQ(symlink("nowhere.dll", dir.File("Mods/broken.dll").c_str()), 0);

  // Hidden, directory and compressed excluded, as the extension scan does.
  EXPECT_EQ(Scan(dir.path(), "Mods", "*.dll", 0x812), (std::vector<std::string>{"A.DLL", "a2.dll", "b.dll"}));
  // Without the exclusions, the hidden file and the folder come back; pipes and broken links
  // are no files at all.
  EXPECT_EQ(Scan(dir.path(), "Mods", "*.dll", 0),
            (std::vector<std::string>{".hidden.dll", "A.DLL", "a2.dll", "b.dll", "folder.dll"}));
}

TEST(FolderScan, CompressedFileIsSkipped) {
  test::TempDir dir;
  std::string path = dir.Write("Mods/packed.dll", "x");
  dir.Write("Mods/plain.dll", "x");
  test::ScopedInodeFlag compression(path, FS_COMPR_FL);
  if (!compression.set()) GTEST_SKIP() << "this file system keeps no compression flag";
  EXPECT_EQ(Scan(dir.path(), "Mods", "*.dll", 0x812), (std::vector<std::string>{"plain.dll"}));
  // 0x12 is 0x812 without 0x800, the bit for compressed files. Hidden (0x2) and folder (0x10) stay
  // excluded, so the packed file's return is due to that bit alone.
  EXPECT_EQ(Scan(dir.path(), "Mods", "*.dll", 0x12), (std::vector<std::string>{"packed.dll", "plain.dll"}));
}

TEST(FolderScan, MissingAndEmptyFoldersYieldNothing) {
  test::TempDir dir;
  EXPECT_TRUE(Scan(dir.path(), "Missing", "*.dll", 0x812).empty());
  dir.MakeDir("Empty");
  EXPECT_TRUE(Scan(dir.path(), "Empty", "*.dll", 0x812).empty());
}

// Root is not held back by permission bits, so the scan has to run in a child as nobody. The
// readable folder is the control: it shows that the probe works, so the empty output for the
// locked one comes from its mode 0700. Exit code 0 means an unreadable folder counts as an empty
// scan.
TEST(FolderScan, AFolderTheUserMayNotReadYieldsNothing) {
  if (!test::CanRunAsNobody()) GTEST_SKIP() << "needs root to start a child as another user";
  test::NobodyDir dir;
  dir.Write("Locked/a.dll", "x");
  dir.Write("Open/a.dll", "x");
  chmod(dir.File("Locked").c_str(), 0700);
  chmod(dir.File("Open").c_str(), 0755);
  std::string probe = dir.Copy(ZX_PLATFORM_PROBE);
  ASSERT_FALSE(probe.empty());
  test::ChildRun open = test::RunAsNobody({probe, "scan", dir.path() + "/", "Open"});
  test::ChildRun locked = test::RunAsNobody({probe, "scan", dir.path() + "/", "Locked"});
  ASSERT_TRUE(open.exited && locked.exited);
  EXPECT_EQ(open.output, "a.dll\n") << "the same scan as nobody lists a folder it may read";
  EXPECT_EQ(locked.output, "");
  EXPECT_EQ(locked.code, 0);
}

TEST(FolderScan, EntriesPassedOverAreReportedWithTheirReasonInListingOrder) {
  test::TempDir dir;
  dir.Write("Mods/b.dll", "x");
  dir.Write("Mods/.hidden.dll", "x");
  dir.Write("Mods/notes.txt", "x");
  dir.MakeDir("Mods/folder.dll");
  ASSERT_EQ(mkfifo(dir.File("Mods/pipe.dll").c_str(), 0600), 0);
  ASSERT_EQ(symlink("nowhere.dll", dir.File("Mods/broken.dll").c_str()), 0);
  FolderScan scan(dir.path() + "/");
  std::vector<SkippedEntry> skipped;
  scan.CollectSkipped(&skipped);
  scan.Open("Mods", "*.dll", 0x812);
  FindRecord record;
  ASSERT_EQ(scan.Next(nullptr, &record), 1);
  EXPECT_STREQ(record.name, "b.dll");
  EXPECT_EQ(scan.Next(nullptr, &record), 0);
  // The list is read only after Next has returned 0, so the result does not depend on whether
  // entries are noted during Open or during Next.
  std::vector<std::string> seen;
  std::string prefix = dir.File("Mods/");
  // Indexed by the numeric value of ScanSkip: the texts must keep the order of its enumerators,
  // and a new one needs its text here.
  const char* reasons[] = {"not matching", "too long", "no file", "excluded"};
  for (const SkippedEntry& e : skipped)
    seen.push_back(e.path.substr(prefix.size()) + ": " + reasons[static_cast<int>(e.reason)] +
                   (e.reason == ScanSkip::kExcluded ? " " + std::to_string(e.attributes) : ""));
  EXPECT_EQ(seen, (std::vector<std::string>{
                      ".hidden.dll: excluded 2",  // hidden
                      "broken.dll: no file",
                      "folder.dll: excluded 16",  // a folder
                      "notes.txt: not matching",
                      "pipe.dll: no file",
                  }));
}

TEST(FolderScan, NullOrEmptyFolderScansTheExecutableFolderAndNullBuffersAreAllowed) {
  test::TempDir dir;
  dir.Write("top.dll", "x");
  EXPECT_EQ(Scan(dir.path(), nullptr, "*.dll", 0x812), (std::vector<std::string>{"top.dll"}));
  EXPECT_EQ(Scan(dir.path(), "", "*.dll", 0x812), (std::vector<std::string>{"top.dll"}));
  FolderScan scan(dir.path() + "/");
  scan.Open(nullptr, "*.dll", 0x812);
  // With nowhere to put path or record the scan still moves on: one file gives 1, then 0.
  EXPECT_EQ(scan.Next(nullptr, nullptr), 1);
  EXPECT_EQ(scan.Next(nullptr, nullptr), 0);
  scan.Close();
  scan.Close();  // closing twice is harmless
}

TEST(FolderScan, PathsThatWouldNotFitAreNeverCut) {
  test::TempDir dir;
  // A folder whose prefix (with its '/') leaves room for names of up to 7 characters.
  size_t need = kMaxPath - 8 - (dir.path().size() + 1) - 1;
  std::string deep;
  size_t segment = 0;
  while (deep.size() < need) {
    // Splits the path into folder names of about 100 characters, because Linux file systems
    // commonly limit one name to 255 bytes. A '/' goes in only when at least two characters are
    // left, so a 'd' always follows it and deep never ends in a slash.
    if (segment >= 100 && need - deep.size() >= 2) {
      deep += '/';
      segment = 0;
    } else {
      deep += 'd';
      ++segment;
    }
  }
  ASSERT_EQ((dir.path() + "/" + deep + "/").size(), kMaxPath - 8);
  // The prefix has kMaxPath - 8 characters, so this name of 6 gives kMaxPath - 2, which leaves
  // room for the terminator. The next name has 24 and would give kMaxPath + 16.
  dir.Write(deep + "/ab.dll", "x");                            // fits
  dir.Write(deep + "/" + std::string(20, 'x') + ".dll", "x");  // would have to be cut
  std::vector<std::string> names = Scan(dir.path(), deep.c_str(), "*.dll", 0x812);
  EXPECT_EQ(names, (std::vector<std::string>{"ab.dll"}));

  FolderScan scan(dir.path() + "/");
  std::vector<SkippedEntry> skipped;
  scan.CollectSkipped(&skipped);
  scan.Open(deep.c_str(), "*.dll", 0x812);
  while (scan.Next(nullptr, nullptr)) {
  }
  // Only the long name is listed, as "ab.dll" was yielded. Its reported path is longer than a
  // kMaxPath buffer could hold.
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_EQ(skipped[0].reason, ScanSkip::kNameTooLong);
  EXPECT_EQ(skipped[0].path, dir.path() + "/" + deep + "/" + std::string(20, 'x') + ".dll") << "the whole path";
}

}  // namespace
}  // namespace zantrix::platform
