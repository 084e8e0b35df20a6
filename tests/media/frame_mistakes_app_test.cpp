// Whole starts of the program with a module of another author that gets the frame source
// wrong, beside our own extensions: a card manager whose frames come without data, a filter
// that calls the source from its notify callback, and one that asks with ids out of range or
// stale and before anything is published. Each start captures until the fixture has seen
// frames, and closes: the program stands, the run's log names the module and what the source
// answered it, and the program ends normally.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "frame_mistake_answers.h"
#include "support/shell_run.h"
#include "support/temp_dir.h"

namespace {

using zantrix::media_test::MisuseFilterAnswers;
using zantrix::media_test::NotifyFilterAnswers;
using zantrix::test::CopyFile;
using zantrix::test::ReadFile;
using zantrix::test::Shell;
using zantrix::test::ShellRun;
using zantrix::test::TempDir;

const std::string kDriver = std::string(ZX_TEST_BIN_DIR) + "/zantrix_app_driver";

struct Placed {
  const char* folder;  // below the executable's folder
  const char* from;    // a fixture ("fixture:<name>") or one of ours ("<folder>/<name>")
  const char* as;      // its file name there
};

struct MistakeRow {
  const char* name;
  std::vector<Placed> modules;
  // The ends of lines the run's log holds; "*" in one stands for any text within the line.
  std::vector<std::string> logged;
};

// Whether a line of log ends with pattern, "*" standing for any text of that line.
bool Logged(const std::string& log, const std::string& pattern) {
  std::string expression;
  for (char c : pattern) {
    if (c == '*')
      expression += "[^\r\n]*";
    else if (std::strchr("\\^$.|?+()[]{}", c))
      expression += std::string("\\") + c;
    else
      expression += c;
  }
  return std::regex_search(log, std::regex(expression + "\r\n"));
}

void PrintTo(const MistakeRow& row, std::ostream* os) { *os << row.name; }

class FrameMistakesAppTest : public ::testing::TestWithParam<MistakeRow> {};

// The card's page is tab 1; Capture runs until the fixture has made its file, then the window
// closes with capture on, so that the close halts the page as a user's would.
TEST_P(FrameMistakesAppTest, TheProgramStandsNamesTheModuleAndEndsAtClose) {
  const MistakeRow& row = GetParam();
  TempDir dir;
  const std::string exe = dir.MakeDir("exe");
  for (const Placed& m : row.modules) {
    dir.MakeDir(std::string("exe/") + m.folder);
    const std::string from = std::string(m.from).rfind("fixture:", 0) == 0
                                 ? std::string(ZX_FIXTURE_DIR) + "/" + (m.from + 8) + ".dll"
                                 : std::string(ZX_BIN_DIR) + "/" + m.from + ".dll";
    ASSERT_TRUE(CopyFile(from, exe + "/" + m.folder + "/" + m.as)) << from;
  }
  dir.Write("Zantrix.xml",
            "<?xml version=\"1.0\"?>\n<Root>\n"
            "\t<Setting Name=\"LogFolder\" Type=\"3\" Length=\"0\" Data=\"Zantrix_Log\" />\n"
            "\t<Setting Name=\"LogEnable\" Type=\"1\" Length=\"0\" Data=\"1\" />\n"
            "\t<Setting Name=\"LogLevel\" Type=\"1\" Length=\"0\" Data=\"7\" />\n</Root>\n");
  const std::string taken = dir.File("taken");
  // A deadline of its own: a start that hangs fails the test instead of holding up the suite.
  ShellRun run = Shell("cd " + dir.path() + " && HOME=" + dir.path() + " ZXC_TAKEN_FILE=" + taken +
                       " timeout -s KILL 120 " + kDriver + " --exe-folder " + exe + " --lock-folder " + dir.path() +
                       " --state-folder " + dir.File("state") + " --steps tab:1,click:2746,wait-file:" + taken);
  EXPECT_NE(run.out.find("window: "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\nexit\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.code(), 0) << run.status << run.out;
  std::string log;
  if (std::filesystem::is_directory(dir.File("Zantrix_Log")))
    for (const auto& entry : std::filesystem::directory_iterator(dir.File("Zantrix_Log")))
      log += ReadFile(entry.path().string());
  for (const std::string& line : row.logged) EXPECT_TRUE(Logged(log, line)) << line << "\n" << log;
}

// The lines of a row: its own, then the fixture's answers.
std::vector<std::string> With(std::vector<std::string> lines, const std::vector<std::string>& more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

INSTANTIATE_TEST_SUITE_P(
    EveryMistake, FrameMistakesAppTest,
    ::testing::Values(
        // Our preview and the status plug-in's view both take the frames: each one is dropped,
        // counted and said once, instead of read through a null pointer.
        MistakeRow{"FramesWithoutData",
                   {{"CardManagers", "fixture:CNullCard", "MgrKolbe.dll"},
                    {"Filters", "Filters/DemoPreview", "DemoPreview.dll"},
                    {"Plug-Ins", "Plug-Ins/DemoStatus", "DemoStatus.dll"}},
                   {"DemoPreview: CNullCard hands out frames without data: each is dropped, and counted",
                    "DemoPreview: * frame(s) previewed, * frame(s) of CNullCard without data dropped",
                    "DemoStatus: * frame(s) of CNullCard without data dropped"}},
        // Our card manager's ring refuses the calls instead of waiting for ever on its own lock,
        // and says whose callback made them; the filter's own thread goes on taking frames.
        MistakeRow{"CallsFromTheNotifyCallback",
                   {{"CardManagers", "CardManagers/MgrKolbe", "MgrKolbe.dll"},
                    {"Filters", "fixture:CNotifyFilter", "CNotifyFilter.dll"}},
                   With({"DemoCapture: CNotifyFilter.dll called NextFrame from its frame notify on the video "
                         "capture thread, where no call into the frame source may be made: refused, and every "
                         "later one, so that capture goes on"},
                        NotifyFilterAnswers())},
        // Each call gets the answer the SDK's header gives it.
        MistakeRow{"IdsOutOfRangeOrStale",
                   {{"CardManagers", "CardManagers/MgrKolbe", "MgrKolbe.dll"},
                    {"Filters", "fixture:CMisuseFilter", "CMisuseFilter.dll"}},
                   MisuseFilterAnswers()}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
