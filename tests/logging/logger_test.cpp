/*
 * Checks what a Logger writes to its log file and what it hands to the log window, calling it
 * through the two interfaces it implements. The fixture pins the clock, the file name and a
 * temporary folder, so whole files can be compared byte for byte. Tests change the shared LogState
 * after a logger exists and expect the very next line to follow the change. The window tests
 * publish a recording sink before they make a logger, because the logger takes its pane while it
 * is constructed. The last test counts references by hand across both interfaces.
 */
#include "logging/logger.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <new>
#include <string>

#include "logging/log_window_pointer.h"
#include "logging/logging_fixtures.h"
#include "support/temp_dir.h"
#include "zantrix/ref_ptr.h"

namespace zantrix::logging {
namespace {

using test::FileExists;
using test::ReadFile;

// The name BuildFileName must give for the example moment 14:03:07, with underscores where the
// time has colons. LogText and LogExists look for exactly this name, so a change in the naming
// scheme makes nearly all the file tests here fail.
constexpr const char* kExampleFile = "Zantrix log [2007-06-29 14_03_07].txt";

class LoggerTest : public ::testing::Test {
 protected:
  LoggerTest() : clock_(test::kExampleMoment) {
    state_.BuildFileName(test::kExampleMoment);
    state_.SetFolder(dir_.path().c_str());
    state_.enable = 1;
    // A mask with one bit for each level: 7 sets bits 0, 1 and 2, so levels 0 to 2 are written and
    // level 3 is not.
    state_.level = 7;
    // Registers a caller the owner knows. Its name is what appears in the module field of the
    // prefix; a pointer that was not registered is refused with E_FAIL.
    filt_ = owner_.Add(&filtComponent_, "Filt");
  }

  zx::RefPtr<Logger> Make(const char* name, LoggerOwner* owner) {
    // A new Logger starts with one reference, which Adopt takes over without adding another, so
    // the logger ends with its last RefPtr.
    return zx::RefPtr<Logger>::Adopt(new Logger(name, owner, clock_, state_));
  }
  zx::RefPtr<Logger> Make(const char* name = "Demo") { return Make(name, &owner_); }
  // Picks the file interface by implicit conversion to that base. The pointer is borrowed: the
  // RefPtr must stay alive while it is used.
  static zx::FileLog* File(const zx::RefPtr<Logger>& logger) { return logger.Get(); }
  static zx::Logger* Window(const zx::RefPtr<Logger>& logger) { return logger.Get(); }

  std::string LogText() const { return ReadFile(dir_.File(kExampleFile)); }
  bool LogExists() const { return FileExists(dir_.File(kExampleFile)); }

  test::TempDir dir_;
  test::TestOwner owner_;
  test::FixedClock clock_;
  // Loggers see later changes to this object, which is how tests switch folder, mask or enable on
  // a logger already made.
  LogState state_;
  int filtComponent_ = 0;
  void* filt_;
};

// The two flags after the level ask for the prefix and for the closing CR LF. With both set, LogEx
// must give the same bytes as Log, hence the line twice. The logger name is padded to 5 characters
// and the module name to 12.
TEST_F(LoggerTest, TheExampleLineToTheByte) {
  auto logger = Make("Demo");
  EXPECT_EQ(File(logger)->LogEx(filt_, zx::kLogWarning, 1, 1, "no %s", "signal"), zx::S_OK);
  EXPECT_EQ(File(logger)->Log(filt_, zx::kLogWarning, "no signal"), zx::S_OK);
  const std::string line = "[WARN] [ Demo] [        Filt] [2007-06-29 14:03:07.045] no signal\r\n";
  EXPECT_EQ(LogText(), line + line);
}

TEST_F(LoggerTest, PrefixFieldsPadButNeverCut) {
  const std::string name20 = "TwentyCharModuleName";
  const std::string name31 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234";
  const std::string name40 = name31 + "567890123";
  struct Row {
    int32_t level;
    std::string logger;
    std::string module;
    std::string prefix;
    const char* why;
  } rows[] = {
      {0, "abc", "Filt", "[ERR ] [  abc] [        Filt] ", "ERR keeps its blank; short names pad left"},
      {2, "Demo", name20, "[INFO] [ Demo] [" + name20 + "] ", "a module name of 20 is written whole"},
      {1, name40, "Mgr", "[WARN] [" + name31 + "] [         Mgr] ", "the logger keeps 31 of 40 characters"},
      {5, "Demo", "Filt", "[L5  ] [ Demo] [        Filt] ", "a level beyond INFO whose bit is set"},
  };
  // Bit 5 is there for the row with level 5. Without it LogEx would still return S_OK, and only
  // the comparison of the text would fail.
  state_.level = 0x27;  // bits 0, 1, 2 and 5
  for (const Row& r : rows) {
    // Lines are appended, so the file of the previous row has to go before this row's text can be
    // compared alone.
    std::filesystem::remove(dir_.File(kExampleFile));
    test::TestOwner owner;
    int component = 0;
    owner.Add(&component, r.module.c_str());
    auto logger = Make(r.logger.c_str(), &owner);
    ASSERT_EQ(File(logger)->LogEx(&component, r.level, 1, 1, "m"), zx::S_OK) << r.why;
    EXPECT_EQ(LogText(), r.prefix + "[2007-06-29 14:03:07.045] m\r\n") << r.why;
  }
}

TEST_F(LoggerTest, TheStampReadsAsPrintfWouldWriteIt) {
  struct Row {
    platform::LocalTime t;
    const char* stamp;
  } rows[] = {
      {{2007, 6, 29, 14, 3, 7, 45}, "[2007-06-29 14:03:07.045]"},
      {{1999, 12, 31, 23, 59, 59, 999}, "[1999-12-31 23:59:59.999]"},
      {{2024, 1, 1, 0, 0, 0, 0}, "[2024-01-01 00:00:00.000]"},
      // Beyond the usual widths the stamp grows, as "%4d" and "%02d" do.
      {{12345, 1, 2, 3, 4, 5, 6}, "[12345-01-02 03:04:05.006]"},
      {{999, 1, 2, 3, 4, 5, 1000}, "[ 999-01-02 03:04:05.1000]"},
  };
  for (const Row& r : rows) {
    std::filesystem::remove(dir_.File(kExampleFile));
    test::FixedClock clock(r.t);
    // Only the stamp inside the line comes from this row's clock. The file name was fixed in
    // state_ by the fixture, so each row still lands in kExampleFile.
    auto logger = zx::RefPtr<Logger>::Adopt(new Logger("Demo", &owner_, clock, state_));
    File(logger)->LogEx(filt_, zx::kLogInfo, 1, 1, "m");
    EXPECT_EQ(LogText(), std::string("[INFO] [ Demo] [        Filt] ") + r.stamp + " m\r\n") << r.stamp;
  }
}

// A line passes when enable is set and the mask has the bit of its level. Mask 5 is binary 101, so
// levels 0 and 2 pass and 1 does not. Mask -1 has all 32 bits set: level 31 passes, while 32 and
// -1 name no bit.
TEST_F(LoggerTest, EnableAndLevelMaskDecideWhatIsWritten) {
  struct Row {
    int32_t enable;
    int32_t mask;
    int32_t level;
    bool written;
  } rows[] = {
      {1, 7, 0, true},    {1, 7, 1, true},    {1, 7, 2, true},
      {1, 5, 0, true},    {1, 5, 1, false},   {1, 5, 2, true},  // Error and Info only
      {0, 7, 0, false},   {0, 7, 2, false},                     // logging off
      {1, 0, 0, false},   {1, 2, 1, true},    {1, 2, 2, false},
      {1, 7, 3, false},   {1, -1, 31, true},   // only set bits pass
      {1, -1, 32, false}, {1, -1, -1, false},  // no bit at all: never written
  };
  auto logger = Make();
  for (const Row& r : rows) {
    std::filesystem::remove(dir_.File(kExampleFile));
    state_.enable = r.enable;
    state_.level = r.mask;
    // A filtered line also returns S_OK, so the return value cannot tell the rows apart; whether
    // the file exists does.
    EXPECT_EQ(File(logger)->LogEx(filt_, r.level, 1, 1, "x"), zx::S_OK);
    EXPECT_EQ(File(logger)->Log(filt_, r.level, "x"), zx::S_OK);
    EXPECT_EQ(LogExists(), r.written) << "enable " << r.enable << " mask " << r.mask << " level " << r.level;
  }
}

// The caller is checked before enable is looked at. With enable 0 a stranger gets E_FAIL, while a
// registered caller gets S_OK and no file.
TEST_F(LoggerTest, AStrangerFailsFirstEvenWhileLoggingIsOff) {
  auto logger = Make();
  auto orphan = Make("Orphan", nullptr);
  int stranger = 0;
  for (int32_t enable : {0, 1}) {
    state_.enable = enable;
    EXPECT_EQ(File(logger)->LogEx(&stranger, 0, 1, 1, "x"), zx::E_FAIL) << enable;
    EXPECT_EQ(File(logger)->Log(&stranger, 0, "x"), zx::E_FAIL) << enable;
    EXPECT_EQ(File(logger)->Log(nullptr, 0, "x"), zx::E_FAIL) << enable;
    EXPECT_EQ(File(orphan)->LogEx(filt_, 0, 1, 1, "x"), zx::E_FAIL) << "no owner knows no one";
  }
  EXPECT_FALSE(LogExists());
  state_.enable = 0;
  EXPECT_EQ(File(logger)->LogEx(filt_, 0, 1, 1, "x"), zx::S_OK);
  EXPECT_FALSE(LogExists()) << "a known caller while logging is off: S_OK, no file";
}

TEST_F(LoggerTest, MessagesAreWrittenLiterallyAndUntranslated) {
  auto logger = Make();
  // The argument holds percent signs of its own. They must arrive as they are, which shows that
  // the finished message is not used as a format a second time.
  File(logger)->Log(filt_, 2, "%s", "50%d done %s");
  File(logger)->LogEx(filt_, 2, 0, 0, "ab");
  File(logger)->LogEx(filt_, 2, 0, 0, "cd");  // no prefix, no newline: same line
  // The text brings its own line feed and carriage return, and neither is translated. After "abcd"
  // from the two calls before, the file continues with "e\nf\r" and then the CR LF that was asked
  // for, which makes "\r\r\n".
  File(logger)->LogEx(filt_, 2, 0, 1, "%s", "e\nf\r");
  EXPECT_EQ(LogText(), "[INFO] [ Demo] [        Filt] [2007-06-29 14:03:07.045] 50%d done %s\r\nabcde\nf\r\r\n");
}

TEST_F(LoggerTest, LongOutputIsCutToTheLineAndStillEndsTheLine) {
  auto logger = Make();
  const std::string x600(600, 'x');
  // The prefix takes 56 characters and CR LF 2, so of the 511 that a line may hold, 453 are left
  // for the 600 x's. The end of the line is kept at the cost of the message.
  File(logger)->LogEx(filt_, 2, 1, 1, "%s", x600.c_str());
  std::string text = LogText();
  EXPECT_EQ(text.size(), 511u);
  EXPECT_EQ(text.rfind("[INFO] [ Demo]", 0), 0u);
  EXPECT_EQ(text.substr(text.size() - 3), "x\r\n");

  std::filesystem::remove(dir_.File(kExampleFile));
  File(logger)->Log(filt_, 2, "%s", x600.c_str());  // Log cuts its message at 511 first
  EXPECT_EQ(LogText().size(), 511u);

  // A cut never leaves half of a character: 'é' is two bytes, 511 is odd.
  std::filesystem::remove(dir_.File(kExampleFile));
  std::string accents;
  for (int i = 0; i < 300; ++i) accents += "\xC3\xA9";
  // Without prefix or newline the 600 bytes meet the limit of 511 directly. Byte 511 would be the
  // first half of the 256th character, so 255 whole characters, 510 bytes, remain.
  File(logger)->LogEx(filt_, 2, 0, 0, "%s", accents.c_str());
  EXPECT_EQ(LogText(), accents.substr(0, 510));
}

TEST_F(LoggerTest, PathFollowsTheSeparatorRule) {
  // Needed by the first two rows only. On a POSIX system a backslash is an ordinary character in a
  // name, so the third row's file lies beside this directory and its name begins with "logs\".
  dir_.MakeDir("logs");
  struct Row {
    std::string folder;
    std::string file;
  } rows[] = {
      {dir_.File("logs"), dir_.File("logs/") + kExampleFile},
      {dir_.File("logs/"), dir_.File("logs/") + kExampleFile},
      // A trailing '\' counts as a separator too: none is added.
      {dir_.File("logs\\"), dir_.File("logs\\") + kExampleFile},
  };
  auto logger = Make();
  for (const Row& r : rows) {
    state_.SetFolder(r.folder.c_str());
    File(logger)->LogEx(filt_, 0, 0, 1, "x");
    EXPECT_EQ(ReadFile(r.file), "x\r\n") << r.folder;
    // The first two rows lead to the same file; left in place, it would hold two lines when the
    // second row reads it.
    std::filesystem::remove(r.file);
  }
}

TEST_F(LoggerTest, AnEmptyFolderMeansTheCurrentDirectory) {
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  state_.SetFolder("");
  auto logger = Make();
  File(logger)->LogEx(filt_, 0, 0, 1, "here");
  // Goes back before the text is checked. The current directory belongs to the whole process, and
  // later tests would otherwise start inside a temporary folder.
  EXPECT_EQ(chdir(previous), 0);
  EXPECT_EQ(LogText(), "here\r\n");
}

TEST_F(LoggerTest, UnwritablePlacesDropTheLineAndReportSuccess) {
  auto logger = Make();
  state_.SetFolder(dir_.File("missing").c_str());
  EXPECT_EQ(File(logger)->LogEx(filt_, 0, 1, 1, "x"), zx::S_OK);
  // A path longer than 259 characters is not cut into another file's name.
  std::string deep = dir_.File(std::string(200, 'd'));
  std::filesystem::create_directory(deep);
  // The two length checks keep the case meaningful wherever the temporary folder lies: the folder
  // alone must fit, so that SetFolder accepts it, but folder, separator and the 37 characters of
  // the file name together must not.
  ASSERT_LT(deep.size(), kLogPathSize);
  ASSERT_GT(deep.size() + 1 + std::strlen(kExampleFile), kLogPathSize - 1);
  ASSERT_TRUE(state_.SetFolder(deep.c_str()));
  EXPECT_EQ(File(logger)->LogEx(filt_, 0, 1, 1, "x"), zx::S_OK);
  EXPECT_TRUE(std::filesystem::is_empty(deep));
  EXPECT_FALSE(FileExists(dir_.File("missing")));
}

// A FIFO under the log file's name takes no line and never stops the writer, even while a
// reader holds it open and reads nothing (a pipe's buffer holds 64 KiB).
TEST_F(LoggerTest, AFifoUnderTheLogFilesNameIsNoLogFile) {
  auto logger = Make();
  ASSERT_EQ(mkfifo(dir_.File(kExampleFile).c_str(), 0600), 0);
  // O_NONBLOCK lets this open return although nobody writes yet. Having a reader matters: without
  // one, a non-blocking open for writing would fail anyway and the test would show nothing.
  int reader = open(dir_.File(kExampleFile).c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const std::string line(400, 'x');
  // Each line would be 458 bytes with prefix and CR LF, so 400 of them make 183,200 bytes, far
  // more than the pipe holds. A logger that wrote into it with blocking writes would hang here.
  for (int i = 0; i < 400; ++i) ASSERT_EQ(File(logger)->LogEx(filt_, 0, 1, 1, "%s", line.c_str()), zx::S_OK);
  char byte;
  // An empty pipe reads as 0 when no writer has it open and as -1 when one does, so both count as
  // nothing written; a single byte would give 1.
  EXPECT_LE(read(reader, &byte, 1), 0) << "nothing went into the pipe";
  close(reader);
}

// The same once the name has taken lines as a regular file: the FIFO is swapped in between
// two lines, and a regular file under the name later takes them again.
TEST_F(LoggerTest, AFifoSwappedInAfterTheFirstLinesTakesNoLine) {
  auto logger = Make();
  File(logger)->LogEx(filt_, 0, 0, 1, "before");
  ASSERT_EQ(LogText(), "before\r\n");
  const std::string name = dir_.File(kExampleFile);
  // The name is freed first because mkfifo fails on one that exists. What the logger learned about
  // the regular file must not carry over to the FIFO.
  ASSERT_EQ(unlink(name.c_str()), 0);
  ASSERT_EQ(mkfifo(name.c_str(), 0600), 0);
  int reader = open(name.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const std::string line(400, 'x');
  for (int i = 0; i < 400; ++i) ASSERT_EQ(File(logger)->LogEx(filt_, 0, 1, 1, "%s", line.c_str()), zx::S_OK);
  char byte;
  EXPECT_LE(read(reader, &byte, 1), 0) << "nothing went into the pipe";
  close(reader);
  ASSERT_EQ(unlink(name.c_str()), 0);
  File(logger)->LogEx(filt_, 0, 0, 1, "after");
  EXPECT_EQ(LogText(), "after\r\n");
}

TEST_F(LoggerTest, EachLineReopensTheFileAndFollowsTheFolder) {
  auto logger = Make();
  File(logger)->LogEx(filt_, 0, 0, 1, "1");
  std::filesystem::remove(dir_.File(kExampleFile));  // moved away while the program runs
  File(logger)->LogEx(filt_, 0, 0, 1, "2");
  EXPECT_EQ(LogText(), "2\r\n");
  std::string other = dir_.MakeDir("other");
  state_.SetFolder(other.c_str());
  File(logger)->LogEx(filt_, 0, 0, 1, "3");
  EXPECT_EQ(ReadFile(other + "/" + kExampleFile), "3\r\n") << "same file name, new folder";
  EXPECT_EQ(LogText(), "2\r\n");
}

// --- window half and identity ----------------------------------------------------------

class LoggerWindowTest : public LoggerTest {
 protected:
  // Runs before the test body, so loggers made there find the sink and get a pane from it.
  LoggerWindowTest() { PublishLogWindow(&sink_); }
  // The destructor body runs before sink_ is destroyed, so the published pointer is withdrawn
  // while it still points to a live object.
  ~LoggerWindowTest() override { WithdrawLogWindow(); }
  test::RecordingSink sink_;
};

// The 40 characters reach the sink uncut, while name() keeps the first 31. The -1 in the expected
// calls stands where a write or show has its pane number: an add has none yet.
TEST_F(LoggerWindowTest, TheTabGetsTheWholeNameAndTheFieldKeeps31) {
  const std::string name40 = "0123456789012345678901234567890123456789";
  auto first = Make("Demo");
  auto second = Make(name40.c_str());
  EXPECT_EQ(first->pane(), 0);
  EXPECT_EQ(second->pane(), 1);
  EXPECT_EQ(std::string(second->name()), name40.substr(0, 31));
  std::vector<test::SinkCall> expected = {{"add", -1, 0, "Demo"}, {"add", -1, 0, name40}};
  EXPECT_EQ(sink_.calls(), expected);
}

TEST_F(LoggerWindowTest, WindowSlotsHandTheirTextToTheLoggersPane) {
  // This logger is released at the end of the statement, yet its pane stays taken, so the next one
  // gets pane 1. A logger that wrongly wrote to pane 0 would be noticed.
  Make("First");
  auto logger = Make("Second");  // pane 1
  // Drops the two recorded adds, so the expected list holds just what the slots below send.
  sink_.Forget();
  zx::LogRecord record{};
  record.value = 7;
  std::strcpy(record.text1, "a");
  std::strcpy(record.text2, "b");
  // Both texts fill their fields without a terminator, and the record ends where readable
  // memory does: each text must be read within its own field.
  test::EdgeBuffer edge(sizeof(zx::LogRecord));
  ASSERT_NE(edge.data(), nullptr);
  // Built in place inside the edge buffer, which owns the memory, so it must not be deleted. The
  // braces zero the record, and the number the test leaves alone prints as 0.
  auto* unterminated = new (edge.data()) zx::LogRecord{};
  unterminated->value = -1;
  std::memset(unterminated->text1, 'q', sizeof unterminated->text1);
  std::memset(unterminated->text2, 'r', sizeof unterminated->text2);
  const std::string x600(600, 'x');
  const std::string y300(300, 'y');

  zx::Logger* w = Window(logger);
  EXPECT_EQ(w->Print("x=%d %s", 5, "50%d"), 0);
  EXPECT_EQ(w->PrintRecord(&record), 0);
  // A null text prints as an empty field, giving "1,-2,,t".
  EXPECT_EQ(w->PrintValues(1, -2, nullptr, "t"), 0);
  EXPECT_EQ(w->PrintRecord(unterminated), 0);
  EXPECT_EQ(w->Print("%s", x600.c_str()), 0);            // cut to 509 before CR LF
  EXPECT_EQ(w->PrintValues(0, 0, y300.c_str(), ""), 0);  // cut to 253 before CR LF
  // A nonzero flag reaches the sink as 1, whatever its value.
  EXPECT_EQ(w->ShowLogWindow(5), 0);
  EXPECT_EQ(w->ShowLogWindow(0), 0);
  std::vector<test::SinkCall> expected = {
      {"write", 1, 0, "x=5 50%d\r\n"},
      {"write", 1, 0, "7,0,a,b\r\n"},
      {"write", 1, 0, "1,-2,,t\r\n"},
      // 5 + 128 + 1 + 119: the whole first field, the second cut to the 253 that fit.
      {"write", 1, 0, "-1,0," + std::string(128, 'q') + "," + std::string(119, 'r') + "\r\n"},
      {"write", 1, 0, x600.substr(0, 509) + "\r\n"},
      {"write", 1, 0, "0,0," + y300.substr(0, 249) + "\r\n"},
      {"show", 1, 1, ""},
      {"show", 1, 0, ""},
  };
  EXPECT_EQ(sink_.calls(), expected);
}

TEST_F(LoggerWindowTest, ALoggerWithoutAPaneWritesNothingButCanShowTheWindow) {
  // A sink with room for no pane, so the logger's request for one is answered with -1. Publishing
  // it replaces the fixture's sink.
  test::RecordingSink full(0);
  PublishLogWindow(&full);
  auto logger = Make();
  EXPECT_EQ(logger->pane(), -1);
  EXPECT_EQ(Window(logger)->Print("lost"), 0);
  EXPECT_EQ(Window(logger)->ShowLogWindow(1), 0);
  // The lost Print leaves no call behind, while the show request goes through with pane -1.
  std::vector<test::SinkCall> expected = {{"add", -1, 0, "Demo"}, {"show", -1, 1, ""}};
  EXPECT_EQ(full.calls(), expected);

  WithdrawLogWindow();  // no window at all: the window slots still answer 0
  auto alone = Make();
  EXPECT_EQ(alone->pane(), -1);
  EXPECT_EQ(Window(alone)->Print("x"), 0);
  EXPECT_EQ(Window(alone)->ShowLogWindow(1), 0);
  // Puts back what the fixture's constructor had set up, so its destructor withdraws the sink it
  // published.
  PublishLogWindow(&sink_);
}

TEST_F(LoggerTest, BothFacesAreOneObjectWithOneCount) {
  // A plain pointer, because the test does the counting itself: the object starts at 1 and must be
  // back at 1 after each row.
  auto* logger = new Logger("Demo", &owner_, clock_, state_);
  zx::Logger* w = logger;
  zx::FileLog* f = logger;
  struct Row {
    zx::Unknown* from;
    zx::Guid iid;
    void* expected;
    const char* why;
  } rows[] = {
      {w, zx::IID_Unknown, w, "IUnknown is the Logger face"},
      {f, zx::IID_Unknown, w, "also when asked through FileLog"},
      {w, zx::IID_FileLog, f, "FileLog from Logger"},
      {f, zx::IID_Logger, w, "Logger from FileLog"},
      {f, zx::IID_FileLog, f, "FileLog from itself"},
  };
  for (const Row& r : rows) {
    void* out = nullptr;
    EXPECT_EQ(r.from->QueryInterface(&r.iid, &out), zx::S_OK) << r.why;
    EXPECT_EQ(out, r.expected) << r.why;
    // The query added one reference to the count both faces share.
    EXPECT_EQ(r.from == w ? f->Release() : w->Release(), 1u) << r.why;
  }
  EXPECT_EQ(f->AddRef(), 2u);
  EXPECT_EQ(w->AddRef(), 3u);
  int marker = 0;
  void* untouched = &marker;
  const zx::Guid other = {0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  // An unknown interface id leaves the out pointer as it was and adds no reference: the count is
  // still 3, so the next Release returns 2.
  EXPECT_EQ(f->QueryInterface(&other, &untouched), zx::E_NOINTERFACE);
  EXPECT_EQ(untouched, &marker);
  EXPECT_EQ(w->Release(), 2u);
  EXPECT_EQ(w->Release(), 1u);
  EXPECT_EQ(f->Release(), 0u);  // the last reference, through the other face, ends it
}

}  // namespace
}  // namespace zantrix::logging
