#include "platform/file_io.h"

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

}  // namespace
}  // namespace zantrix::platform
