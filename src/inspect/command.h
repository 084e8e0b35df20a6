// The command line: the window (with the toolkit's own options), or one of the requests
// beside it: --inspect (with --json, --layout DIR, --modules-only and the testing aid
// --sysfs-root DIR), --help and --version, in the usual GNU form. The program's own words are
// read before anything else happens; the toolkit reads its own when the window's application
// object is made, and whatever it leaves is a usage error before a window opens or a file is
// written. A request beside the window takes no toolkit option: any word not ours is an error.
#pragma once

#include <cstdio>
#include <string>

namespace zantrix::inspect {

// Exit status of a command-line error, and of a start that has no display to open on.
inline constexpr int kUsageError = 2;
inline constexpr int kNoDisplay = 3;
// Of a window whose display could not be opened; the window system's library and the crash
// guard end the program with the same status when its connection to the display breaks.
inline constexpr int kDisplayNotOpened = 1;

enum class Request { kWindow, kInspect, kHelp, kVersion, kUsageError };

struct CommandLine {
  Request request = Request::kWindow;
  std::string error;           // kUsageError: what was wrong, without the program's name
  bool platformGiven = false;  // -platform NAME (a toolkit option): the window is told where to open
  bool json = false;
  bool modulesOnly = false;
  bool layoutGiven = false;
  std::string layout;
  bool sysfsGiven = false;
  std::string sysfsRoot;
};

// Our own words; the others are left for the toolkit when the window is asked for.
CommandLine ParseCommandLine(int argc, char** argv);

// The usage error for the first word the toolkit left of the window's command line, once its
// application object has taken its own options out of argc and argv; empty when none is left.
std::string LeftOverWordError(int argc, char** argv);

struct CommandEnvironment {
  std::string executableFolder;  // the default layout; ends in '/'
  std::string homeFolder;        // for the default log folder; may be empty
  std::string stateFolder;       // the crash guard's folder, read only; empty: none
  std::FILE* out = stdout;       // Not owned.
  std::FILE* err = stderr;       // Not owned.
};

// The "zantrix: <message>" line and the hint to --help, on err; returns kUsageError.
int ReportUsageError(std::FILE* err, const std::string& message);

// Runs a parsed request other than kWindow. Returns the exit status: for --inspect 0 or 1
// (Inspection::ExitStatus), kUsageError for a bad command line.
int RunCommand(const CommandLine& line, const CommandEnvironment& environment);

}  // namespace zantrix::inspect
