// The command-line requests beside the window: --inspect (with --json, --layout DIR and the
// testing aid --sysfs-root DIR), --help and --version, in the usual GNU form.
#pragma once

#include <cstdio>
#include <string>

namespace zantrix::inspect {

// Exit status of a command-line error.
inline constexpr int kUsageError = 2;

struct CommandEnvironment {
  std::string executableFolder;  // the default layout; ends in '/'
  std::string homeFolder;        // for the default log folder; may be empty
  std::string stateFolder;       // the crash guard's folder, read only; empty: none
  std::FILE* out = stdout;       // Not owned.
  std::FILE* err = stderr;       // Not owned.
};

// True when the command line asks for one of these instead of the window. Everything else
// is left to the window and the toolkit, as before.
bool WantsCommand(int argc, char** argv);

// Parses the whole command line and runs the request. Returns the exit status: for
// --inspect 0 or 1 (Inspection::ExitStatus), kUsageError for a bad command line.
int RunCommand(int argc, char** argv, const CommandEnvironment& environment);

}  // namespace zantrix::inspect
