// The recorder on a real device page (offscreen): its Record button, the files it writes
// checked with GStreamer's own tools, the ways a recording ends, and the ways it fails; a
// recording killed or held to a file size limit runs in a child (recorder_probe.cpp).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QRegularExpression>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "media_test_util.h"
#include "recorded_file.h"
#include "recorder_page.h"
#include "support/as_nobody.h"

namespace zantrix::media_test {
namespace {

// The sanitizer builds slow every thread (ThreadSanitizer many times over): there neither the
// card's capture thread nor the encoder keeps a card's rate on a loaded two-core machine, so
// those builds check the recorder's threads and files, and the normal build its timing.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool kRealTime = false;
#else
constexpr bool kRealTime = true;
#endif
#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif

TEST(Recorder, ThreeSecondsOfTheDemoCardPlayAtItsRateWithEveryFrame) {
  test::TempDir out;
  RecorderPage p(out.path());
  ASSERT_NE(p.page, nullptr);
  QToolButton* record = p.bar()->ButtonFor(kRecordCommand);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->text(), "Record");
  EXPECT_TRUE(record->isCheckable());
  p.page->Capture(1);
  ASSERT_TRUE(p.Watch());
  ASSERT_TRUE(p.WaitFrames(5));
  p.ClickRecord();
  ASSERT_TRUE(p.recordPressed());
  ASSERT_TRUE(p.LogHas("Recorder: recording to " + out.path() + "/DemoCapture_")) << p.Log();
  ASSERT_TRUE(p.WaitFrames(91));  // 3 s at 33 ms a frame
  p.ClickRecord();
  EXPECT_FALSE(p.recordPressed());
  const auto o = p.Recorded();
  ASSERT_FALSE(o.path.empty()) << p.Log();
  EXPECT_NE(p.Log().find("dropped, "), std::string::npos) << "audio blocks counted too";
  p.page->Capture(2);

  const FileFacts f = Parse(o.path);
  EXPECT_EQ(f.error, "");
  EXPECT_EQ(f.width, 640);
  EXPECT_EQ(f.height, 480);
  const Discovered d = Discover(o.path);
  EXPECT_TRUE(d.audio) << "the card's audio is recorded beside its video";
  EXPECT_EQ(f.pts.size(), o.recorded);
  EXPECT_EQ(o.recorded + o.dropped, o.produced) << "every frame produced is recorded or counted: " << p.Log();
  if (kRealTime) {
    EXPECT_NEAR(static_cast<double>(f.pts.size()), static_cast<double>(o.produced), 3.0);
    // Stamps are capture times, which a loaded machine's scheduler shifts by a few ms: the
    // slack stays far below the third interval that two lost frames in a row would show.
    EXPECT_LE(f.LargestGap(), 2 * 33000000 + 10000000) << "no gap of more than two frame intervals";
    EXPECT_NEAR(d.seconds, 3.0, 0.3);
  }
}

// Every way a recording ends besides a second click finishes the file: it plays to its
// last frame, and the button comes out.
TEST(Recorder, CaptureOffApplyAndThePageEndFinishTheFile) {
  const struct {
    const char* how;
    std::function<void(RecorderPage&)> end;
    bool pageLives;
  } rows[] = {
      {"capture off", [](RecorderPage& p) { p.page->Capture(2); }, true},
      {"Apply while capturing", [](RecorderPage& p) { p.page->Apply(); }, true},
      {"the page's end (the program's end ends every page so)",
       [](RecorderPage& p) {
         p.Unwatch();
         p.page.reset();
       },
       false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.how);
    test::TempDir out;
    RecorderPage p(out.path());
    ASSERT_NE(p.page, nullptr);
    p.page->Capture(1);
    ASSERT_TRUE(p.Watch());
    ASSERT_TRUE(p.WaitFrames(2));
    p.ClickRecord();
    ASSERT_TRUE(p.WaitFrames(20));
    row.end(p);
    if (row.pageLives) {
      EXPECT_FALSE(p.recordPressed());
    }
    const auto o = p.Recorded();
    ASSERT_FALSE(o.path.empty()) << p.Log();
    const FileFacts f = Parse(o.path);
    EXPECT_EQ(f.error, "");
    EXPECT_EQ(f.pts.size(), o.recorded) << "every frame handed to the encoder is in the file";
    EXPECT_GT(Discover(o.path).seconds, 0.5) << "the muxer wrote the duration at the end of stream";
  }
}

// The window is not held while a recording starts: the click is answered at once, and the
// button shows pressed only once the file took its first bytes. Capture off and the page's
// end while it starts wait for it and finish its file.
TEST(Recorder, AClickIsAnsweredAtOnceAndTheEndsOfThePageWaitForAStartOnItsWay) {
  const struct {
    const char* how;
    std::function<void(RecorderPage&)> end;
  } rows[] = {
      {"capture off", [](RecorderPage& p) { p.page->Capture(2); }},
      {"the page's end",
       [](RecorderPage& p) {
         p.Unwatch();
         p.page.reset();
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.how);
    test::TempDir out;
    RecorderPage p(out.path());
    ASSERT_NE(p.page, nullptr);
    p.page->Capture(1);
    ASSERT_TRUE(p.Watch());
    ASSERT_TRUE(p.WaitFrames(2));
    p.ClickRecordOnly();
    EXPECT_FALSE(p.recordPressed()) << "not before the file took its first bytes";
    row.end(p);
    // The start is cut short: the card may have stopped before any frame reached the file.
    const auto o = p.Recorded();
    if (o.path.empty()) {
      EXPECT_TRUE(p.LogHas("Recorder: no frame came while recording: no file kept")) << p.Log();
      EXPECT_TRUE(FilesIn(out.path()).empty()) << "the file made for it is gone";
    } else {
      EXPECT_EQ(Parse(o.path).error, "");
    }
    EXPECT_EQ(p.LogLinesWith("Recorder: recording to ").size(), 1u) << p.Log();
  }
}

TEST(Recorder, RecordsTheI420FramesOfACCardManager) {
  if (kThreadSanitizer)
    GTEST_SKIP() << "under ThreadSanitizer the VP8 encoder stops taking these I420 buffers after about a "
                    "second (not understood yet); the other builds run this case";
  test::TempDir out;
  RecorderPage p(out.path(), "", "CFrameCard", true);
  ASSERT_NE(p.page, nullptr);
  p.page->Capture(1);
  ASSERT_TRUE(p.Watch());
  ASSERT_TRUE(p.WaitFrames(2));
  p.ClickRecord();
  ASSERT_TRUE(p.LogHas("/CFrameCard_")) << "named after the card manager: " << p.Log();
  ASSERT_TRUE(p.WaitFrames(25));
  p.ClickRecord();
  p.page->Capture(2);
  const auto o = p.Recorded();
  ASSERT_FALSE(o.path.empty()) << p.Log();
  const FileFacts f = Parse(o.path);
  EXPECT_EQ(f.width, 320) << f.error;
  EXPECT_EQ(f.height, 240);
  EXPECT_FALSE(Discover(o.path).audio);
  EXPECT_EQ(f.pts.size(), o.recorded);
  if (kRealTime) {
    EXPECT_NEAR(static_cast<double>(f.pts.size()), static_cast<double>(o.produced), 3.0);
    EXPECT_LE(f.LargestGap(), 2 * 40000000 + 10000000);
  }
}

// The encoder is one element with its properties, each checked: a wrong name, property or
// value, or pipeline syntax in the setting, refuses the recording with one line naming it.
TEST(Recorder, AWrongEncoderSettingRefusesTheRecordingWithOneLineNamingIt) {
  const struct {
    const char* setting;
    const char* said;
  } rows[] = {
      {"zxnoenc bitrate=1", "cannot record: no GStreamer element \"zxnoenc\""},
      {"vp8enc zxnoprop=1", "cannot record: the encoder vp8enc has no property \"zxnoprop\" to set"},
      {"vp8enc deadline=soon", "cannot record: \"soon\" is no value for the property deadline of vp8enc"},
      // A number of the property's type, but outside its range.
      {"vp8enc cpu-used=99", "cannot record: \"99\" is no value for the property cpu-used of vp8enc"},
      {"vp8enc ! filesink location=/tmp/zx-elsewhere.mkv",
       "cannot record: \"!\" in \"RecordEncoder\" is no property=value of vp8enc"},
      {"vp8enc deadline=1!fakesink", "cannot record: \"1!fakesink\" is no value for the property deadline of vp8enc"},
      {"fakesink", "cannot record: matroskamux cannot take what the encoder fakesink makes"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.setting);
    test::TempDir out;
    RecorderPage p(out.path(), row.setting);
    ASSERT_NE(p.page, nullptr);
    p.page->Capture(1);
    p.ClickRecord();
    EXPECT_FALSE(p.recordPressed()) << "the button comes back out";
    const auto lines = p.LogLinesWith("Recorder: cannot record");
    ASSERT_EQ(lines.size(), 1u) << p.Log();
    EXPECT_NE(lines[0].find(row.said), std::string::npos) << lines[0];
    EXPECT_TRUE(FilesIn(out.path()).empty()) << "nothing left on disk";
    p.page->Capture(2);
  }
  struct stat st {};
  EXPECT_NE(stat("/tmp/zx-elsewhere.mkv", &st), 0) << "no pipeline text was parsed";
}

// A file system that fills up while recording: a tmpfs of 64 KiB where this may mount one,
// else a file size limit of the same size for this process (the write fails alike).
TEST(Recorder, AFullDiskStopsTheRecordingAndLeavesWhatWasWrittenPlayable) {
  test::TempDir out;
  const std::string folder = out.path() + "/small";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const bool mounted = mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") == 0;
  rlimit before{};
  getrlimit(RLIMIT_FSIZE, &before);
  if (!mounted) {
    signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead of ending the process
    rlimit small = before;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  }
  std::string log, path;
  bool pressedAfter = true;
  FileFacts f;
  {
    RecorderPage p(folder);
    ASSERT_NE(p.page, nullptr);
    p.page->Capture(1);
    ASSERT_TRUE(p.Watch());
    p.ClickRecord();
    ASSERT_TRUE(p.recordPressed()) << p.Log();
    // Filling the disk waits for the encoder, which ThreadSanitizer on two cores slows to a
    // frame or two a second: the fallback only keeps a lost line from hanging the suite.
    ASSERT_TRUE(PumpUntil([&] { return p.LogHas("recording stopped: "); }, 300000)) << p.Log();
    ASSERT_TRUE(PumpUntil([&] { return !p.recordPressed(); }, 10000)) << "the button comes out";
    pressedAfter = p.recordPressed();
    p.page->Capture(2);
    log = p.Log();
  }
  if (!mounted) setrlimit(RLIMIT_FSIZE, &before);
  const auto files = FilesIn(folder);
  ASSERT_EQ(files.size(), 1u);
  f = Parse(files[0]);
  if (mounted) umount(folder.c_str());
  EXPECT_FALSE(pressedAfter);
  if (mounted) {
    EXPECT_NE(log.find("No space left on device"), std::string::npos) << log;
  }
  EXPECT_NE(log.find(files[0] + " holds what was written before"), std::string::npos) << log;
  EXPECT_GT(f.pts.size(), 5u) << "the frames up to the full disk play: " << f.error;
  EXPECT_EQ(f.width, 640);
}

// A folder the program may not write: made immutable, which even root may not create files
// in (root passes every permission check, and CI runs as root).
TEST(Recorder, AnUnwritableFolderRefusesTheRecordingWithTheReason) {
  test::TempDir out;
  const std::string locked = out.path() + "/locked";
  ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
  const int fd = open(locked.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  int flags = 0;
  ASSERT_EQ(ioctl(fd, FS_IOC_GETFLAGS, &flags), 0) << std::strerror(errno);
  const int unlocked = flags;
  flags |= FS_IMMUTABLE_FL;
  ASSERT_EQ(ioctl(fd, FS_IOC_SETFLAGS, &flags), 0)
      << "making a folder immutable needs root and a file system that has the attribute: " << std::strerror(errno);
  // The folder goes with the test, whatever fails below.
  struct Unlock {
    int fd, flags;
    ~Unlock() {
      ioctl(fd, FS_IOC_SETFLAGS, &flags);
      close(fd);
    }
  } unlock{fd, unlocked};
  {
    RecorderPage p(locked);
    ASSERT_NE(p.page, nullptr);
    p.page->Capture(1);
    p.ClickRecord();
    EXPECT_FALSE(p.recordPressed());
    EXPECT_TRUE(p.LogHas(std::string("cannot record: cannot create ") + locked + "/DemoCapture_")) << p.Log();
    EXPECT_TRUE(p.LogHas(std::strerror(EPERM))) << p.Log();
    p.page->Capture(2);
  }
  EXPECT_TRUE(FilesIn(locked).empty());
}

// A disk already full when Record is clicked: the file takes no byte, so the recording is
// refused at once with one line, the button stays up and no file is left. The tmpfs is the
// test's own, filled with a file of its own.
TEST(Recorder, RecordOnAFullDiskIsRefusedAtOnceAndLeavesNoFile) {
  test::TempDir out;
  const std::string folder = out.path() + "/full";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k"), 0)
      << "mounting a tmpfs needs root, as CI runs: " << std::strerror(errno);
  struct Unmount {
    std::string at;
    ~Unmount() { umount(at.c_str()); }
  } unmount{folder};
  const std::string filler = folder + "/filler";
  {
    const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'x');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    ASSERT_EQ(errno, ENOSPC);
    close(fd);
  }
  {
    RecorderPage p(folder);
    ASSERT_NE(p.page, nullptr);
    p.page->Capture(1);
    ASSERT_TRUE(p.Watch());
    ASSERT_TRUE(p.WaitFrames(2));
    p.ClickRecord();
    EXPECT_FALSE(p.recordPressed()) << p.Log();
    const auto refused = p.LogLinesWith("Recorder: cannot record: cannot write " + folder + "/DemoCapture_");
    ASSERT_EQ(refused.size(), 1u) << p.Log();
    EXPECT_NE(refused[0].find(std::strerror(ENOSPC)), std::string::npos) << refused[0];
    EXPECT_EQ(FilesIn(folder), std::vector<std::string>{filler}) << "the file the recorder made is gone";
    ASSERT_TRUE(p.WaitFrames(10));
    EXPECT_TRUE(p.LogLinesWith("Recorder: record").empty()) << "nothing else is said: " << p.Log();
    p.page->Capture(2);
  }
  EXPECT_EQ(FilesIn(folder), std::vector<std::string>{filler});
}

// The recorder's child program (recorder_probe.cpp), its output on a pipe and its temporary
// files (the page's folder, the log) in a folder of the test's, which a killed child cannot
// clean up.
class Probe {
 public:
  Probe(const std::string& temp, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {ZX_RECORDER_PROBE};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = {"TMPDIR=" + temp};
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "TMPDIR=", 7) != 0) env.push_back(*e);
    std::vector<char*> argp, envp;
    for (std::string& a : argv) argp.push_back(a.data());
    for (std::string& e : env) envp.push_back(e.data());
    argp.push_back(nullptr);
    envp.push_back(nullptr);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], STDOUT_FILENO);
      alarm(600);  // outlives the exec: a child nobody ends ends itself
      execve(argp[0], argp.data(), envp.data());
      _exit(127);
    }
    close(fds[1]);
    out_ = fds[0];
  }
  ~Probe() {
    if (pid_ > 0) Kill();
    if (out_ >= 0) close(out_);
  }
  // The next line it writes, waited for up to timeoutMs; false at its end or without one.
  bool NextLine(std::string* line, int timeoutMs = 60000) {
    for (;;) {
      const size_t at = buffer_.find('\n');
      if (at != std::string::npos) {
        *line = buffer_.substr(0, at);
        buffer_.erase(0, at + 1);
        return true;
      }
      if (!ReadSome(timeoutMs)) return false;
    }
  }
  // All it writes until it ends (five minutes at most).
  std::string Rest() {
    while (ReadSome(300000)) {
    }
    return std::exchange(buffer_, std::string());
  }
  // waitpid's status.
  int Wait() {
    int status = -1;
    if (pid_ > 0 && waitpid(pid_, &status, 0) == pid_) pid_ = -1;
    return status;
  }
  int Kill() {
    if (pid_ > 0) kill(pid_, SIGKILL);
    return Wait();
  }

 private:
  bool ReadSome(int timeoutMs) {
    pollfd p{out_, POLLIN, 0};
    if (out_ < 0 || poll(&p, 1, timeoutMs) <= 0) return false;
    char chunk[4096];
    const ssize_t n = read(out_, chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
};

constexpr int64_t kDemoFrameNs = 33000000;  // the page's FrameInterval

// Follows a child recording into folder (recorder_probe frames) until seconds of media have
// been published, kills it (SIGKILL) and checks that its file plays to within 1.5 s of the
// kill, as the demuxer and the decoder find it.
void KillAndCheck(Probe& probe, int seconds, const std::string& folder) {
  SCOPED_TRACE(std::to_string(seconds) + " s");
  std::string line;
  ASSERT_TRUE(probe.NextLine(&line));
  ASSERT_EQ(line, "recording");
  uint64_t frames = 0;
  auto take = [&] { frames = line.starts_with("frames ") ? std::stoull(line.substr(7)) : frames; };
  // A sanitizer build's encoder may lag seconds behind the card on a loaded machine: there the
  // kill waits, frame by frame, until the file holds more than its header, whose size it has
  // once Record shows pressed.
  auto size = [&] {
    const auto files = FilesIn(folder);
    struct stat st {};
    return files.size() == 1 && stat(files[0].c_str(), &st) == 0 ? st.st_size : off_t{0};
  };
  const off_t header = size();
  constexpr off_t kSomeFrames = 16 * 1024;
  while (static_cast<int64_t>(frames) * kDemoFrameNs < seconds * 1000000000LL ||
         (!kRealTime && size() < header + kSomeFrames)) {
    ASSERT_TRUE(probe.NextLine(&line) && line.starts_with("frames ")) << line;
    take();
  }
  while (probe.NextLine(&line, 0)) take();  // what it wrote meanwhile: the kill comes later still
  const int status = probe.Kill();
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
  const auto files = FilesIn(folder);
  ASSERT_EQ(files.size(), 1u);
  const FileFacts f = Parse(files[0]);
  ASSERT_FALSE(f.pts.empty()) << "nothing plays: " << f.error;
  EXPECT_EQ(f.width, 640);
  const double killedAt = static_cast<double>(frames) * kDemoFrameNs / 1e9;
  const double playsTo = static_cast<double>(*std::max_element(f.pts.begin(), f.pts.end())) / 1e9;
  if (kRealTime) {
    EXPECT_GE(playsTo, killedAt - 1.5) << "killed at " << killedAt << " s";
  }
}

// A recording the program never finishes, killed 2, 5 and 30 s of recorded media in. The short
// ones run while the long one records.
TEST(Recorder, AKilledRecordingPlaysToWithinASecondAndAHalfOfTheKill) {
  test::TempDir work;
  auto start = [&](int seconds) {
    const std::string folder = work.MakeDir("recordings-" + std::to_string(seconds));
    return std::make_pair(std::make_unique<Probe>(work.path(), std::vector<std::string>{folder, "frames"}), folder);
  };
  auto [longest, longestFolder] = start(30);
  for (const int seconds : {2, 5}) {
    auto [probe, folder] = start(seconds);
    KillAndCheck(*probe, seconds, folder);
  }
  KillAndCheck(*longest, 30, longestFolder);
}

// A file size limit (ulimit -f, soft and hard, in a child) that the recording reaches: the
// write fails (EFBIG) as on a full disk, the process goes on, one line says so, and the file
// plays to within a second of the limit.
TEST(Recorder, AFileSizeLimitStopsTheRecordingWithOneLineAndTheFilePlaysUpToIt) {
  constexpr off_t kLimit = 48 * 1024;  // some seconds of the demo's colour bars
  test::TempDir work;
  const std::string folder = work.MakeDir("recordings");
  Probe probe(work.path(), {folder, "limit", std::to_string(kLimit)});
  const std::string out = probe.Rest();
  const int status = probe.Wait();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << out;
  EXPECT_NE(out.find("button up\n"), std::string::npos) << out;
  std::vector<std::string> stopped, said;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("Recorder: recording stopped") != std::string::npos) stopped.push_back(line);
    if (line.find("Recorder: recorded ") != std::string::npos || line.find("Recorder: cannot") != std::string::npos)
      said.push_back(line);
  }
  ASSERT_EQ(stopped.size(), 1u) << out;
  EXPECT_TRUE(said.empty()) << out;
  EXPECT_NE(stopped[0].find(std::string("(") + std::strerror(EFBIG) + ": this process may write no file beyond " +
                            std::to_string(kLimit) + " bytes, ulimit -f)"),
            std::string::npos)
      << stopped[0];

  const auto files = FilesIn(folder);
  ASSERT_EQ(files.size(), 1u);
  struct stat st {};
  ASSERT_EQ(stat(files[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_size, kLimit) << "written up to the limit";
  const FileFacts f = Parse(files[0]);
  ASSERT_FALSE(f.pts.empty()) << "nothing plays: " << f.error;
  const QRegularExpressionMatch m =
      QRegularExpression(R"(\((\d+) frame\(s\) handed to the encoder)").match(QString::fromStdString(stopped[0]));
  ASSERT_TRUE(m.hasMatch()) << stopped[0];
  const double handedTo = m.captured(1).toDouble() * kDemoFrameNs / 1e9;
  const double playsTo = static_cast<double>(*std::max_element(f.pts.begin(), f.pts.end())) / 1e9;
  EXPECT_GT(playsTo, 1.0) << "the limit is seconds of the demo's recording";
  if (kRealTime) {
    EXPECT_GE(playsTo, handedTo - 1.0) << "frames up to " << handedTo << " s had been handed to the encoder";
  }
}

// A card manager that hands frames without data (every third, here): the recorder leaves them
// out and counts them, and GStreamer never gets one.
TEST(Recorder, FramesWithoutDataAreLeftOutAndCountedInTheClosingLine) {
  if (kThreadSanitizer)
    GTEST_SKIP() << "the C card manager's I420 frames: under ThreadSanitizer the VP8 encoder stops taking them "
                    "(see RecordsTheI420FramesOfACCardManager); the other builds run this case";
  static std::atomic<int> criticals{0};
  criticals = 0;
  const guint handler = g_log_set_handler(
      "GStreamer", static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
      [](const gchar*, GLogLevelFlags, const gchar*, gpointer) { ++criticals; }, nullptr);
  test::TempDir out;
  RecordedLine o;
  {
    RecorderPage p(out.path(), "", "CNullDataCard", true);
    ASSERT_NE(p.page, nullptr);
    p.page->Capture(1);
    ASSERT_TRUE(p.Watch());
    ASSERT_TRUE(p.WaitFrames(2));
    p.ClickRecord();
    ASSERT_TRUE(p.recordPressed()) << p.Log();
    ASSERT_TRUE(p.WaitFrames(30));
    p.ClickRecord();
    p.page->Capture(2);
    o = p.Recorded();
    ASSERT_FALSE(o.path.empty()) << p.Log();
  }
  g_log_remove_handler("GStreamer", handler);
  EXPECT_EQ(criticals.load(), 0) << "GStreamer was handed a frame without data";
  EXPECT_GE(o.withoutData, 5u) << "about every third of 30 frames";
  EXPECT_GE(o.dropped, o.withoutData) << "they are among the dropped frames";
  const FileFacts f = Parse(o.path);
  EXPECT_EQ(f.width, 320) << f.error;
  EXPECT_EQ(f.pts.size(), o.recorded) << "the frames with data are all in the file";
  // Every frame the card produced is in the file or counted as dropped: on a loaded machine the
  // encoder of its YUY2 frames falls behind, and those it drops for that are counted too.
  if (kRealTime) {
    EXPECT_NEAR(static_cast<double>(o.recorded + o.dropped), static_cast<double>(o.produced), 3.0);
  }
}

}  // namespace
}  // namespace zantrix::media_test
