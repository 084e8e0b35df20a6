// Many writers through several loggers at once: every line whole, none lost, none mixed.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "logging/logger.h"
#include "logging/logging_fixtures.h"
#include "support/temp_dir.h"
#include "zantrix/ref_ptr.h"

namespace zantrix::logging {
namespace {

constexpr const char* kFile = "Zantrix log [2007-06-29 14_03_07].txt";

// Splits at CR LF; a last piece without one comes back as well, so a torn end shows.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2)
    lines.push_back(text.substr(start, at - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

struct Parsed {
  int writer;
  int number;
};

// "[INFO] [Alpha] [     Writer3] [2007-06-29 14:03:07.045] w3 n17 xxxx": the logger the
// writer uses, its module, and a payload long enough that a torn write would show.
bool ParseLine(const std::string& line, Parsed* out) {
  size_t at = 0;
  auto take = [&](std::string_view text) {
    if (line.compare(at, text.size(), text) != 0) return false;
    at += text.size();
    return true;
  };
  auto digits = [&](size_t most, int* value) {
    const size_t from = at;
    while (at < line.size() && at - from < most && line[at] >= '0' && line[at] <= '9') ++at;
    if (at == from) return false;
    *value = std::stoi(line.substr(from, at - from));
    return true;
  };
  int writer = 0, again = 0, number = 0;
  if (!take("[INFO] [")) return false;
  const std::string module = line.substr(at, 5);
  at += module.size();
  if (!take("] [     Writer") || !digits(1, &writer) || !take("] [2007-06-29 14:03:07.045] w") || !digits(1, &again) ||
      !take(" n") || !digits(9, &number) || !take(" "))
    return false;
  if (line.size() - at != 120 || line.find_first_not_of('x', at) != std::string::npos) return false;
  if (again != writer) return false;
  if (module != (writer % 2 ? " Beta" : "Alpha")) return false;  // odd writers use the second
  *out = {writer, number};
  return true;
}

class LoggerThreads : public ::testing::Test {
 protected:
  static constexpr int kWriters = 8;

  LoggerThreads() : clock_(test::kExampleMoment) {
    state_.BuildFileName(test::kExampleMoment);
    state_.SetFolder(dir_.path().c_str());
    state_.enable = 1;
    state_.level = 7;
    for (int i = 0; i < kWriters; ++i) {
      std::string module = "Writer" + std::to_string(i);
      owner_.Add(&components_[i], module.c_str());
    }
    alpha_ = zx::RefPtr<Logger>::Adopt(new Logger("Alpha", &owner_, clock_, state_));
    beta_ = zx::RefPtr<Logger>::Adopt(new Logger("Beta", &owner_, clock_, state_));
  }

  // Writer i writes lines numbered 0..count-1, by turns through Log and LogEx.
  void Write(int writer, int count) {
    std::atomic<int> written{0};
    WriteLines(writer, 0, count, written);
  }
  // Lines first..first+count-1, each counted in written once it is out.
  void WriteLines(int writer, int first, int count, std::atomic<int>& written) {
    zx::FileLog* log = writer % 2 ? beta_.Get() : alpha_.Get();
    const std::string pad(120, 'x');
    for (int n = first; n < first + count; ++n, ++written) {
      if (n % 2)
        log->Log(&components_[writer], zx::kLogInfo, "w%d n%d %s", writer, n, pad.c_str());
      else
        log->LogEx(&components_[writer], zx::kLogInfo, 1, 1, "w%d n%d %s", writer, n, pad.c_str());
    }
  }

  // Every line parses; each writer's numbers come 0, 1, 2, ... in its own order.
  void ExpectAllLines(const std::vector<std::string>& files, int perWriter) {
    std::map<int, int> next;
    size_t total = 0;
    for (const std::string& file : files) {
      std::vector<std::string> lines = Lines(test::ReadFile(file));
      total += lines.size();
      std::map<int, int> last;
      for (const std::string& line : lines) {
        Parsed p;
        ASSERT_TRUE(ParseLine(line, &p)) << "torn or mixed line: " << line;
        auto it = last.find(p.writer);
        if (it != last.end()) {
          ASSERT_LT(it->second, p.number) << "out of order in " << file;
        }
        last[p.writer] = p.number;
        ++next[p.writer];
      }
    }
    EXPECT_EQ(total, static_cast<size_t>(kWriters * perWriter));
    for (int i = 0; i < kWriters; ++i) EXPECT_EQ(next[i], perWriter) << "writer " << i;
  }

  test::TempDir dir_;
  test::TestOwner owner_;
  test::FixedClock clock_;
  LogState state_;
  int components_[kWriters] = {};
  zx::RefPtr<Logger> alpha_;
  zx::RefPtr<Logger> beta_;
};

TEST_F(LoggerThreads, EightWritersThroughTwoLoggersLoseAndMixNothing) {
  constexpr int kLines = 1500;
  std::vector<std::thread> writers;
  for (int i = 0; i < kWriters; ++i) writers.emplace_back([this, i] { Write(i, kLines); });
  for (auto& t : writers) t.join();
  ExpectAllLines({dir_.File(kFile)}, kLines);
}

TEST_F(LoggerThreads, AFolderChangedWhileWritersRunSplitsNoLine) {
  constexpr int kLines = 800;
  const std::string a = dir_.MakeDir("a"), b = dir_.MakeDir("b");
  // Folders of different lengths, so a half-replaced one would name neither.
  const std::string longer = b + "/";
  state_.SetFolder(a.c_str());
  std::atomic<bool> done{false};
  std::atomic<int> written{0}, changes{0};
  // The folder changes after every 100 lines written since the last change, while the
  // writers go on writing. Halfway, each writer waits for the first change, so that both
  // folders get lines however the threads are scheduled (even on one core).
  std::thread changer([&] {
    int since = 0;
    while (!done.load()) {
      if (written.load() - since < 100) {
        std::this_thread::yield();
        continue;
      }
      state_.SetFolder((changes.load() % 2 ? a : longer).c_str());
      ++changes;
      // Counted from the change on, so that lines go into the new folder before the next.
      since = written.load();
    }
  });
  std::vector<std::thread> writers;
  for (int i = 0; i < kWriters; ++i)
    writers.emplace_back([&, i] {
      for (int half = 0; half < 2; ++half) {
        WriteLines(i, half * kLines / 2, kLines / 2, written);
        while (half == 0 && changes.load() == 0) std::this_thread::yield();
      }
    });
  for (auto& t : writers) t.join();
  done = true;
  changer.join();
  ExpectAllLines({a + "/" + kFile, b + "/" + kFile}, kLines);
  EXPECT_TRUE(test::FileExists(a + "/" + kFile));
  EXPECT_TRUE(test::FileExists(b + "/" + kFile));
}

}  // namespace
}  // namespace zantrix::logging
