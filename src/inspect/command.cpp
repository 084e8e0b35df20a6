#include "inspect/command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "extensions/extension_registry.h"
#include "inspect/inspection.h"
#include "inspect/report.h"

namespace zantrix::inspect {
namespace {

constexpr const char* kUsage =
    "Usage: zantrix [--inspect [--json] [--layout DIR]]\n"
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
    "  --sysfs-root DIR with --inspect, a testing aid: read the PCI devices below DIR instead\n"
    "                   of /sys\n"
    "  --help           show this help and exit\n"
    "  --version        show the program's version and exit\n"
    "\n"
    "Exit status of --inspect: 0 when every module found loaded and the model database\n"
    "loaded, 1 when a module was skipped or the model database did not load, 2 for a bad\n"
    "command line.\n";

constexpr const char* kVersion =
    "zantrix " ZX_PROGRAM_VERSION "\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

// "--name" or "--name=value" for an option that takes a value.
bool IsValueOption(std::string_view arg, std::string_view name) {
  return arg == name || (arg.starts_with(name) && arg.size() > name.size() && arg[name.size()] == '=');
}

bool IsOurs(std::string_view arg) {
  return arg == "--inspect" || arg == "--json" || arg == "--help" || arg == "--version" ||
         IsValueOption(arg, "--layout") || IsValueOption(arg, "--sysfs-root");
}

int UsageError(const CommandEnvironment& env, const std::string& message) {
  std::fprintf(env.err, "zantrix: %s\nTry 'zantrix --help' for more information.\n", message.c_str());
  return kUsageError;
}

std::string Absolute(std::string path) {
  if (!path.starts_with('/')) {
    char here[4096];
    if (getcwd(here, sizeof here)) path = std::string(here) + "/" + path;
  }
  if (path.back() != '/') path += '/';
  return path;
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool WantsCommand(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (argv[i] && IsOurs(argv[i])) return true;
  return false;
}

int RunCommand(int argc, char** argv, const CommandEnvironment& env) {
  bool inspect = false, json = false, help = false, version = false;
  std::string layout, sysfsRoot;
  bool layoutGiven = false, sysfsGiven = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    auto value = [&](std::string_view name, std::string& into, bool& given) -> bool {
      if (arg.size() > name.size()) {
        into = std::string(arg.substr(name.size() + 1));
      } else if (i + 1 < argc) {
        into = argv[++i];
      } else {
        return false;
      }
      given = true;
      return true;
    };
    if (arg == "--inspect") {
      inspect = true;
    } else if (arg == "--json") {
      json = true;
    } else if (arg == "--help") {
      help = true;
    } else if (arg == "--version") {
      version = true;
    } else if (IsValueOption(arg, "--layout")) {
      if (!value("--layout", layout, layoutGiven)) return UsageError(env, "option '--layout' requires an argument");
    } else if (IsValueOption(arg, "--sysfs-root")) {
      if (!value("--sysfs-root", sysfsRoot, sysfsGiven))
        return UsageError(env, "option '--sysfs-root' requires an argument");
    } else if (arg.starts_with("-")) {
      return UsageError(env, "unrecognized option '" + std::string(arg) + "'");
    } else {
      return UsageError(env, "unexpected argument '" + std::string(arg) + "'");
    }
  }
  if (help) {
    std::fputs(kUsage, env.out);
    return 0;
  }
  if (version) {
    std::fputs(kVersion, env.out);
    return 0;
  }
  if (!inspect) {
    const char* which = json ? "--json" : layoutGiven ? "--layout" : "--sysfs-root";
    return UsageError(env, std::string("option '") + which + "' needs --inspect");
  }
  if (layoutGiven && (layout.empty() || !IsFolder(layout)))
    return UsageError(env, "--layout: '" + layout + "' is not a folder");
  if (sysfsGiven && sysfsRoot.empty()) return UsageError(env, "--sysfs-root: empty folder name");

  InspectOptions options;
  options.executableFolder = layoutGiven ? Absolute(layout) : env.executableFolder;
  if (sysfsGiven) options.sysfsRoot = sysfsRoot;
  options.homeFolder = env.homeFolder;
  options.stateFolder = env.stateFolder;
  // The registry never unloads what it accepted: the modules stay loaded until the process
  // ends, as in a start.
  extensions::ExtensionRegistry registry(options.executableFolder);
  Inspection inspection = Inspect(options, registry);
  std::string text = json ? FormatJson(inspection) : FormatText(inspection);
  std::fwrite(text.data(), 1, text.size(), env.out);
  std::fflush(env.out);
  return inspection.ExitStatus();
}

}  // namespace zantrix::inspect
