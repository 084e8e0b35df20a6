/*
 * Turns the program's arguments into a CommandLine and carries out the requests that need no
 * window. ParseCommandLine sorts the words into options of the program and foreign ones, then
 * settles on one request or a usage error. RunCommand prints the help, version or error text, or
 * runs an inspection through an ExtensionRegistry and writes it as text or JSON; its result is the
 * exit status. Foreign words pass the parse when a window is to open, so LeftOverWordError exists
 * to refuse whatever is still in argv later.
 */
#include "inspect/command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "extensions/extension_registry.h"
#include "inspect/inspection.h"
#include "inspect/report.h"
#include "program_version.h"

namespace zantrix::inspect {
namespace {

// Written by hand, apart from the parser: a change to an option in ParseCommandLine or to an exit
// status has to be repeated here.
constexpr const char* kUsage =
    "Usage: zantrix [TOOLKIT OPTION]...\n"
    "  or:  zantrix --inspect [--json] [--layout DIR] [--modules-only]\n"
    "Without options, start the capture-card host window.\n"
    "\n"
    "  --inspect        report what a start would do, and change nothing: every entry of the\n"
    "                   CardManagers, Filters and Plug-Ins folders and why it was skipped, the\n"
    "                   program settings (Zantrix.xml in the current directory), the model\n"
    "                   database, the PCI devices and the models they identify, and the device\n"
    "                   pages a start would create; needs no display, writes no file\n"
    "  --json           with --inspect: the same facts as one JSON document\n"
    "  --layout DIR     with --inspect: the extension folders lie in DIR instead of beside\n"
    "                   the program\n"
    "  --modules-only   with --inspect: the modules alone, for an author's build folder that\n"
    "                   has no model database; the exit status depends on them only\n"
    "  --sysfs-root DIR with --inspect, a testing aid: read the PCI devices below DIR instead\n"
    "                   of /sys\n"
    "  -h, --help       show this help and exit\n"
    "  -V, --version    show the program's version and exit\n"
    "\n"
    "A TOOLKIT OPTION is one of Qt's own, read by Qt itself when the window opens, e.g.\n"
    "-platform NAME (offscreen: no window system needed), -style NAME, -stylesheet FILE,\n"
    "-reverse, -qwindowgeometry WxH+X+Y and on X11 -display DISPLAY; see Qt's\n"
    "QGuiApplication and QApplication. Any other word is a usage error, and so is a\n"
    "toolkit option beside --inspect, --help or --version.\n"
    "\n"
    "Exit status:\n"
    "    0  the window was closed (also on SIGTERM, SIGINT or SIGHUP, and when a second copy\n"
    "       was not started), or the request went well\n"
    "    1  --inspect: a module was skipped, two modules clash, or (without --modules-only)\n"
    "       the model database did not load; the window: its display could not be opened,\n"
    "       or the connection to it broke\n"
    "    2  a bad command line\n"
    "    3  no display to open the window on\n"
    "  124  a call into an extension did not return within the call time limit\n"
    "       (ZANTRIX_CALL_TIME_LIMIT, 10 s) while the program started or closed, or its exit\n"
    "       did not end within it\n"
    "An extension that calls exit() ends the program with its own status; one that crashes\n"
    "it ends it by the signal (the shell reports 128 and the signal's number).\n";

constexpr const char* kVersion = "zantrix " ZX_PROGRAM_VERSION
                                 "\n"
                                 "License Apache-2.0: <https://www.apache.org/licenses/LICENSE-2.0>.\n"
                                 "There is NO WARRANTY, to the extent permitted by law.\n";

// "--name" or "--name=value" for an option that takes a value.
bool IsValueOption(std::string_view arg, std::string_view name) {
  // The '=' must follow the name directly, so "--layoutX" is a foreign word, while "--layout="
  // matches and carries an empty value.
  return arg == name || (arg.starts_with(name) && arg.size() > name.size() && arg[name.size()] == '=');
}

// What is wrong with a word that is no option of ours.
std::string ForeignWordError(std::string_view arg) {
  // A lone "-" counts as an argument, not as an option.
  if (arg.starts_with("-") && arg.size() > 1) return "unrecognized option '" + std::string(arg) + "'";
  return "unexpected argument '" + std::string(arg) + "'";
}

// Works on the text alone: in /tmp, "build" becomes "/tmp/build/", and ".." or links stay as they
// are. If getcwd fails the path stays relative. Callers must not pass an empty path, since back()
// needs a character; ParseCommandLine refuses an empty --layout beforehand.
std::string Absolute(std::string path) {
  if (!path.starts_with('/')) {
    char here[4096];
    if (getcwd(here, sizeof here)) path = std::string(here) + "/" + path;
  }
  if (path.back() != '/') path += '/';
  return path;
}

// stat follows symbolic links, so a link to a folder counts as one; a path that cannot be examined
// does not.
bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Starts from a fresh CommandLine, so options read before the error are dropped.
CommandLine Error(std::string message) {
  CommandLine line;
  line.request = Request::kUsageError;
  line.error = std::move(message);
  return line;
}

}  // namespace

CommandLine ParseCommandLine(int argc, char** argv) {
  CommandLine line;
  bool inspect = false, help = false, version = false;
  std::string firstForeign;  // the first word that is no option of ours
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i] ? argv[i] : "";
    // The value of --name=value, else the next word; false when there is none.
    auto value = [&](std::string_view name, std::string& into) -> bool {
      // IsValueOption has already matched, so a longer word must have '=' after the name:
      // "--layout=/tmp" has 8 characters of name, and substr(9) gives "/tmp".
      if (arg.size() > name.size()) {
        into = std::string(arg.substr(name.size() + 1));
      } else if (i + 1 < argc && argv[i + 1]) {
        // The next word is taken whatever it looks like: "--layout --json" names a folder
        // "--json". Advancing the loop's own i keeps that word from being read again as an option.
        into = argv[++i];
      } else {
        return false;
      }
      return true;
    };
    if (arg == "--inspect") {
      inspect = true;
    } else if (arg == "--json") {
      line.json = true;
    } else if (arg == "--modules-only") {
      line.modulesOnly = true;
    } else if (arg == "--help" || arg == "-h") {
      help = true;
    } else if (arg == "--version" || arg == "-V") {
      version = true;
    } else if (IsValueOption(arg, "--layout")) {
      if (!value("--layout", line.layout)) return Error("option '--layout' requires an argument");
      // Kept apart from the text so that an empty value can be told from an absent option. When
      // the option is repeated, the last value wins.
      line.layoutGiven = true;
    } else if (IsValueOption(arg, "--sysfs-root")) {
      if (!value("--sysfs-root", line.sysfsRoot)) return Error("option '--sysfs-root' requires an argument");
      line.sysfsGiven = true;
    } else {
      // Left for the toolkit, which reads it only for the window. The platform is looked at
      // here too: it is where the window opens, and Qt would pass over a bare -platform.
      if (firstForeign.empty()) firstForeign = arg;
      if (arg == "-platform" || arg == "--platform") {
        if (i + 1 >= argc || !argv[i + 1]) return Error("option '" + std::string(arg) + "' requires an argument");
        // Steps over the platform's name, which would otherwise be tested as an option of its own.
        ++i;
        line.platformGiven = true;
      }
    }
  }
  // Tested after the loop, so the order of the words does not matter. A missing option value is
  // reported earlier, even beside --help.
  if ((help || version || inspect) && !firstForeign.empty()) return Error(ForeignWordError(firstForeign));
  // Help wins over version, and version over inspect; the values of other options are then not
  // checked.
  if (help) {
    line.request = Request::kHelp;
  } else if (version) {
    line.request = Request::kVersion;
  } else if (inspect) {
    line.request = Request::kInspect;
    if (line.layoutGiven && (line.layout.empty() || !IsFolder(line.layout)))
      return Error("--layout: '" + line.layout + "' is not a folder");
    if (line.sysfsGiven && line.sysfsRoot.empty()) return Error("--sysfs-root: empty folder name");
  } else if (line.json || line.layoutGiven || line.sysfsGiven || line.modulesOnly) {
    // Names one option by this fixed order, not by position: "--modules-only --json" reports
    // --json.
    const char* which = line.json          ? "--json"
                        : line.layoutGiven ? "--layout"
                        : line.sysfsGiven  ? "--sysfs-root"
                                           : "--modules-only";
    return Error(std::string("option '") + which + "' needs --inspect");
  }
  // With none of the program's own options, request keeps the default it has in CommandLine, and
  // foreign words go unreported here.
  return line;
}

std::string LeftOverWordError(int argc, char** argv) {
  // Null entries are skipped. Toolkit words must be gone from argv before this call, or the first
  // of them is reported as an error.
  for (int i = 1; i < argc; ++i)
    if (argv[i]) return ForeignWordError(argv[i]);
  return {};
}

int ReportUsageError(std::FILE* err, const std::string& message) {
  std::fprintf(err, "zantrix: %s\nTry 'zantrix --help' for more information.\n", message.c_str());
  return kUsageError;
}

int RunCommand(const CommandLine& line, const CommandEnvironment& env) {
  switch (line.request) {
    case Request::kUsageError: return ReportUsageError(env.err, line.error);
    case Request::kHelp: std::fputs(kUsage, env.out); return 0;
    case Request::kVersion: std::fputs(kVersion, env.out); return 0;
    // The window is the caller's business; a line that asks for it is answered here as a usage
    // error.
    case Request::kWindow: return ReportUsageError(env.err, "no request beside the window");
    case Request::kInspect: break;
  }
  InspectOptions options;
  options.executableFolder = line.layoutGiven ? Absolute(line.layout) : env.executableFolder;
  // Without the option, the default root in InspectOptions stands.
  if (line.sysfsGiven) options.sysfsRoot = line.sysfsRoot;
  options.homeFolder = env.homeFolder;
  options.stateFolder = env.stateFolder;
  options.modulesOnly = line.modulesOnly;
  // The registry never unloads what it accepted: the modules stay loaded until the process
  // ends, as in a start.
  extensions::ExtensionRegistry registry(options.executableFolder);
  Inspection inspection = Inspect(options, registry);
  std::string text = line.json ? FormatJson(inspection) : FormatText(inspection);
  // Written by length, not as a C string, and flushed before returning, so the report has left the
  // buffer while the loaded modules are still in the process.
  std::fwrite(text.data(), 1, text.size(), env.out);
  std::fflush(env.out);
  return inspection.ExitStatus();
}

}  // namespace zantrix::inspect
