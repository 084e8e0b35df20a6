// Whole starts of the program with the modules in C that make the page's mistakes, each on a
// page of its own (the built-in file name MgrKolbe.dll gives the card manager one): the
// program shows its window, names the module on stderr and ends with status 0 at close. Under
// the sanitizers any report of theirs ends it otherwise.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/shell_run.h"
#include "support/temp_dir.h"

namespace {

using zantrix::test::CopyFile;
using zantrix::test::ReadFile;
using zantrix::test::Shell;
using zantrix::test::ShellRun;
using zantrix::test::TempDir;

const std::string kDriver = std::string(ZX_TEST_BIN_DIR) + "/zantrix_app_driver";

struct MistakeRow {
  const char* card;    // copied as CardManagers/MgrKolbe.dll
  const char* filter;  // copied into Filters/, or null
  const char* plugIn;  // copied into Plug-Ins/, or null
  const char* steps;
  std::vector<std::string> named;   // texts the output or the log file holds
  std::vector<std::string> absent;  // and neither holds
};

void PrintTo(const MistakeRow& row, std::ostream* os) { *os << row.card << " " << (row.plugIn ? row.plugIn : ""); }

class PageMistakesApp : public ::testing::TestWithParam<MistakeRow> {};

TEST_P(PageMistakesApp, TheProgramStandsNamesTheModuleAndEndsNormally) {
  const MistakeRow& row = GetParam();
  TempDir dir;
  const std::string exe = dir.MakeDir("exe");
  dir.MakeDir("exe/CardManagers");
  dir.MakeDir("exe/Filters");
  dir.MakeDir("exe/Plug-Ins");
  // The mistakes' own folder first, then the other fixtures'.
  auto from = [](const char* name) {
    const std::string mistake = std::string(ZX_MISTAKE_DIR) + "/" + name + ".dll";
    return std::filesystem::exists(mistake) ? mistake : std::string(ZX_FIXTURE_DIR) + "/" + name + ".dll";
  };
  ASSERT_TRUE(CopyFile(from(row.card), exe + "/CardManagers/MgrKolbe.dll"));
  if (row.filter) {
    ASSERT_TRUE(CopyFile(from(row.filter), exe + "/Filters/" + row.filter + ".dll"));
  }
  if (row.plugIn) {
    ASSERT_TRUE(CopyFile(from(row.plugIn), exe + "/Plug-Ins/" + row.plugIn + ".dll"));
  }
  // The log file takes the page's notes from any thread; stderr those made on the window's.
  dir.Write("Zantrix.xml",
            "<?xml version=\"1.0\"?>\n<Root>\n"
            "\t<Setting Name=\"LogFolder\" Type=\"3\" Length=\"0\" Data=\"Zantrix_Log\" />\n"
            "\t<Setting Name=\"LogEnable\" Type=\"1\" Length=\"0\" Data=\"1\" />\n"
            "\t<Setting Name=\"LogLevel\" Type=\"1\" Length=\"0\" Data=\"7\" />\n</Root>\n");
  ShellRun run =
      Shell("cd " + dir.path() + " && HOME=" + dir.path() + " timeout -s KILL 60 " + kDriver + " --exe-folder " + exe +
            " --lock-folder " + dir.path() + " --state-folder " + dir.File("state") + " --steps " + row.steps);
  EXPECT_NE(run.out.find("window: "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\nexit\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.code(), 0) << run.status << run.out;
  std::string log;
  if (std::filesystem::exists(dir.File("Zantrix_Log")))
    for (const auto& entry : std::filesystem::directory_iterator(dir.File("Zantrix_Log")))
      log += ReadFile(entry.path().string());
  const std::string seen = run.out + log;
  for (const std::string& line : row.named) EXPECT_NE(seen.find(line), std::string::npos) << line << seen;
  for (const std::string& line : row.absent) EXPECT_EQ(seen.find(line), std::string::npos) << line << seen;
}

const std::vector<std::string> kPlugInReached = {"FailPlugIn: ShowView", "FailPlugIn: HideView", "FailPlugIn: OnTimer",
                                                 "FailPlugIn: GetWindow", "FailPlugIn: OnHostEvent"};

// Every service its final Release calls answers the refusal: none says 1, nor S_OK (0) for
// a timer.
const std::vector<std::string> kLateServed = {"answered 1\n", "StartTimer answered 0\n", "StopTimer answered 0\n"};

// tab:1 shows the device page, with the item the plug-in selected in its Init if it is still
// there; click:2746 twice turns Capture on and off, so that Halt has returned long before the
// close. The capture thread runs on through a host it keeps a reference on until its final
// Release stops it: the start asks only that the program stands, as the thread is named only
// when it calls while the page ends (page_mistakes_test shows that), which a start that ends
// at once need not see.
INSTANTIATE_TEST_SUITE_P(
    EachMistake, PageMistakesApp,
    ::testing::Values(
        MistakeRow{"FixCardA",
                   nullptr,
                   "FailPlugIn",
                   "tab:1,tab:0,tab:1",
                   {"zantrix: FailPlugIn: Init failed; plug-in skipped\n",
                    "zantrix: FailPlugIn: what it added before it was left out is removed: 2 tree items, 1 timer, 1 "
                    "window\n"},
                   kPlugInReached},
        MistakeRow{"FixCardA",
                   nullptr,
                   "FailPlugInNoTimer",
                   "tab:1,tab:0,tab:1",
                   {"zantrix: FailPlugIn: what it added before it was left out is removed: 2 tree items, 1 window\n"},
                   kPlugInReached},
        MistakeRow{"LateCard",
                   "CFrameFilter",
                   nullptr,
                   "tab:1",
                   {"LateCard: ForwardToFilters answered 0\n", "LateCard: AddTreeItem answered 0\n",
                    "zantrix: LateCard: called ForwardToFilters while its page was ending; refused\n"},
                   kLateServed},
        MistakeRow{"LateCardKept",
                   "CFrameFilter",
                   nullptr,
                   "tab:1",
                   {"LateCard: ForwardToFilters answered 0\n",
                    "zantrix: LateCard: called ForwardToFilters while its page was ending; refused\n"},
                   kLateServed},
        MistakeRow{"RunOnCardJoined", "CFrameFilter", nullptr, "tab:1,click:2746,click:2746", {}, {}},
        // Its tables leave slots null: RunTest (1003), its button (4544), Capture on (its Run
        // raises its window) until its complete timer has ticked twice, so that the one
        // without OnTimer has ticked too, Capture off, and Home (its view is left).
        MistakeRow{"SlotGapCard",
                   nullptr,
                   nullptr,
                   "tab:1,click:1003,click:4544,click:2746,wait-file:SlotGapCard.ticked,click:2746,tab:0",
                   {"zantrix: SlotGapCard: its Component table has no RunTest (slot 8); that call is skipped\n",
                    "zantrix: SlotGapCard: its Component table has no OnCommand (slot 13); that call is skipped\n",
                    "zantrix: SlotGapCard: its Component table has no AddRef (slot 1); that call is skipped\n",
                    "zantrix: SlotGapCard: its Component table has no OnTimer (slot 14); that call is skipped\n",
                    "zantrix: SlotGapCard: its Component table has no HideView (slot 11); that call is skipped\n",
                    "zantrix: SlotGapCard: its WindowProvider table has no GetWindow (slot 11); that call is "
                    "skipped\n"},
                   {"threw"}}),
    [](const auto& info) { return std::string(info.param.card) + (info.param.plugIn ? info.param.plugIn : ""); });

}  // namespace
