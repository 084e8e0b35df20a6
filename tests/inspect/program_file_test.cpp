// The program is one ordinary file: a debugger stopped in a running window finds the window's
// code in it, with its functions' names and source lines, and nothing of the process is
// mapped from an anonymous or a deleted file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/shell_run.h"
#include "support/temp_dir.h"

namespace {

using zantrix::test::CopyFile;
using zantrix::test::Shell;
using zantrix::test::ShellRun;
using zantrix::test::TempDir;

std::vector<std::string> LinesWith(const std::string& text, const std::string& part) {
  std::vector<std::string> found;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.find(part) != std::string::npos) found.push_back(line);
  return found;
}

// A card manager in C whose first timer tick aborts: the tick comes from the window's event
// loop, through the program's timer table, with the main window up. gdb stops the program at
// the signal and reads what it needs from the running process and the program's file. (An
// abort, not a fault: a sanitizer build reports a bad store itself, without the signal.)
TEST(ProgramFile, ADebuggerStoppedInTheRunningWindowNamesItsCodeAndFindsItInTheProgramsFile) {
  ASSERT_EQ(Shell("command -v gdb").status, 0) << "gdb is missing (scripts/install-deps.sh installs it)";
  TempDir dir;
  const std::string exe = dir.MakeDir("exe");
  dir.MakeDir("exe/CardManagers");
  ASSERT_TRUE(CopyFile(ZX_ZANTRIX, exe + "/zantrix"));
  chmod((exe + "/zantrix").c_str(), 0755);
  // A built-in entry's name, and the demo's settings and model file: a page, and no question.
  ASSERT_TRUE(CopyFile(ZX_TIMER_FAULT, exe + "/CardManagers/MgrKolbe.dll"));
  for (const char* file : {"Zantrix.xml", "ModelsNew.xml"})
    ASSERT_TRUE(CopyFile(std::string(ZX_SOURCE_DIR) + "/extensions/demo/layout/" + file, dir.File(file)));
  const std::string runtime = dir.MakeDir("run");
  chmod(runtime.c_str(), 0700);

  // A deadline of its own, so that a debugger that cannot read the process fails the test.
  const ShellRun gdb = Shell("cd " + dir.path() + " && HOME=" + dir.path() + " XDG_STATE_HOME=" + dir.File("xdg") +
                             " XDG_RUNTIME_DIR=" + runtime + " timeout -s KILL 120 gdb -nx -q -batch" +
                             " -iex 'set debuginfod enabled off' -ex run -ex bt" +
                             " -ex 'frame function zantrix::app::TimerTable::Dispatch' -ex 'info symbol $pc'" +
                             " -ex 'info proc mappings' --args " + exe + "/zantrix -platform offscreen");
  ASSERT_NE(gdb.out.find("received signal SIGABRT"), std::string::npos) << gdb.out;

  // The frames between the module and main, each with its source file and line.
  for (const auto& [function, source] : {std::pair{"zantrix::app::TimerTable::Dispatch (", "src/app/timer_table.cpp:"},
                                         std::pair{"zantrix::app::MainDialog::RunModal (", "src/app/main_dialog.cpp:"},
                                         std::pair{"zantrix::app::ZantrixApp::Run (", "src/app/zantrix_app.cpp:"},
                                         std::pair{" main (", "src/main.cpp:"}}) {
    std::vector<std::string> frames = LinesWith(gdb.out, function);
    ASSERT_FALSE(frames.empty()) << function << "\n" << gdb.out;
    EXPECT_NE(frames.front().find(std::string(" at ") + ZX_SOURCE_DIR + "/" + source), std::string::npos)
        << frames.front();
  }
  // The window's code runs from the program's own file.
  EXPECT_NE(gdb.out.find("zantrix::app::TimerTable::Dispatch(int) + "), std::string::npos) << gdb.out;
  EXPECT_NE(gdb.out.find(" in section .text of " + exe + "/zantrix\n"), std::string::npos) << gdb.out;
  // The mappings were listed, and none is of an anonymous or deleted file.
  bool codeMapped = false;
  for (const std::string& line : LinesWith(gdb.out, " r-xp "))
    codeMapped = codeMapped || line.ends_with(" " + exe + "/zantrix");
  ASSERT_TRUE(codeMapped) << gdb.out;
  EXPECT_TRUE(LinesWith(gdb.out, "memfd:").empty()) << gdb.out;
  EXPECT_TRUE(LinesWith(gdb.out, "(deleted)").empty()) << gdb.out;
}

}  // namespace
