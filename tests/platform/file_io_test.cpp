#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "support/temp_dir.h"

namespace zantrix::platform {
namespace {

struct Read {
  ReadFileResult result;
  void* data = nullptr;
  size_t size = 0;
  std::string text() const { return data ? std::string(static_cast<const char*>(data), size) : std::string(); }
  ~Read() { std::free(data); }
};

void ReadInto(const std::string& path, Read& read) {
  read.result = ReadRegularFile(path.c_str(), std::malloc, std::free, &read.data, &read.size);
}

TEST(ReadRegularFile, ReadsRegularFilesWhole) {
  test::TempDir dir;
  std::string big(3 * 65536 + 17, 'z');
  struct Row {
    std::string bytes;
  } rows[] = {{"<Root/>"}, {big}, {std::string("a\0b", 3)}};
  for (const Row& r : rows) {
    Read read;
    ReadInto(dir.Write("f.xml", r.bytes), read);
    EXPECT_EQ(read.result.status, ReadFileStatus::kRead);
    EXPECT_EQ(read.text(), r.bytes);
    // The byte after the data is the buffer's, and zero: a parser's terminator goes there.
    EXPECT_EQ(static_cast<const char*>(read.data)[read.size], '\0');
  }
  Read empty;
  ReadInto(dir.Write("empty.xml", ""), empty);
  EXPECT_EQ(empty.result.status, ReadFileStatus::kRead);
  EXPECT_EQ(empty.data, nullptr);
  EXPECT_EQ(empty.size, 0u);
}

TEST(ReadRegularFile, ReadsToTheEndWhateverSizeTheFileClaimed) {
  // procfs claims 0 bytes and has more, as a file that grows after fstat does; sysfs
  // claims a page and has a few bytes, as a file that shrank.
  Read grown;
  ReadInto("/proc/self/status", grown);
  ASSERT_EQ(grown.result.status, ReadFileStatus::kRead);
  EXPECT_EQ(grown.text().rfind("Name:", 0), 0u) << grown.text();
  EXPECT_GT(grown.size, 64u);
  EXPECT_EQ(static_cast<const char*>(grown.data)[grown.size], '\0') << "a buffer that grew keeps a byte after the data";

  struct stat st;
  const char* shrunk = "/sys/kernel/uevent_seqnum";
  if (stat(shrunk, &st) != 0 || st.st_size <= 64) GTEST_SKIP() << shrunk << " is missing or claims no page";
  Read small;
  ReadInto(shrunk, small);
  ASSERT_EQ(small.result.status, ReadFileStatus::kRead);
  EXPECT_LT(small.size, static_cast<size_t>(st.st_size));
  EXPECT_EQ(small.text().back(), '\n');
}

TEST(ReadRegularFile, RefusesWhatIsNoRegularFileWithoutWaiting) {
  test::TempDir dir;
  std::string fifo = dir.File("pipe.xml");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A read that waited for a writer would never end: the alarm ends the test instead.
  alarm(10);
  struct Row {
    std::string path;
    ReadFileStatus status;
    int error;
  } rows[] = {
      {fifo, ReadFileStatus::kNotRegular, EINVAL},
      {dir.path(), ReadFileStatus::kNotRegular, EISDIR},
      {"/dev/null", ReadFileStatus::kNotRegular, EINVAL},
      {dir.File("missing.xml"), ReadFileStatus::kMissing, ENOENT},
      {dir.Write("file", "x") + "/below", ReadFileStatus::kMissing, ENOTDIR},
  };
  for (const Row& r : rows) {
    Read read;
    ReadInto(r.path, read);
    EXPECT_EQ(read.result.status, r.status) << r.path;
    EXPECT_EQ(read.result.error, r.error) << r.path;
    EXPECT_EQ(read.data, nullptr) << r.path;
  }
  alarm(0);
}

// What the open hands back: the descriptor and status of a regular file, a name below a
// folder handle, and for each refusal whether the open itself failed.
TEST(OpenRegularFile, OpensRegularFilesOnlyAndSaysWhichStepRefused) {
  test::TempDir dir;
  const std::string file = dir.Write("data", "12345");
  const std::string fifo = dir.File("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string link = dir.File("link");
  ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
  alarm(10);  // an open that waited for a FIFO's writer would never return

  OpenedFile opened = OpenRegularFile(file.c_str());
  ASSERT_EQ(opened.status, ReadFileStatus::kRead);
  EXPECT_TRUE(opened.opened);
  EXPECT_EQ(opened.info.st_size, 5);
  EXPECT_NE(fcntl(opened.fd, F_GETFD) & FD_CLOEXEC, 0);
  char byte = 0;
  EXPECT_EQ(read(opened.fd, &byte, 1), 1);
  EXPECT_EQ(byte, '1');
  close(opened.fd);

  int folder = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  OpenedFile below = OpenRegularFile("data", 0, folder);
  EXPECT_EQ(below.status, ReadFileStatus::kRead);
  if (below.fd >= 0) close(below.fd);
  close(folder);

  struct Row {
    std::string path;
    int extraFlags;
    ReadFileStatus status;
    int error;
    bool opened;
  } rows[] = {
      {fifo, 0, ReadFileStatus::kNotRegular, EINVAL, true},
      {dir.path(), 0, ReadFileStatus::kNotRegular, EISDIR, true},
      {link, O_NOFOLLOW, ReadFileStatus::kFailed, ELOOP, false},
      {dir.File("missing"), 0, ReadFileStatus::kMissing, ENOENT, false},
      {file + "/below", 0, ReadFileStatus::kMissing, ENOTDIR, false},
  };
  for (const Row& r : rows) {
    OpenedFile refused = OpenRegularFile(r.path.c_str(), r.extraFlags);
    EXPECT_EQ(refused.status, r.status) << r.path;
    EXPECT_EQ(refused.error, r.error) << r.path;
    EXPECT_EQ(refused.opened, r.opened) << r.path;
    EXPECT_EQ(refused.fd, -1) << r.path;
  }
  alarm(0);
}

}  // namespace
}  // namespace zantrix::platform
