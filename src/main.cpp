// The program: a launcher without the toolkit. The command line, --inspect, --help and
// --version are served here; the window's code, with Qt, is loaded only to open the window,
// so that the requests that make no window start without mapping the toolkit's libraries.
#include <dlfcn.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "guard/crash_guard.h"
#include "guard/exit_hook.h"
#include "inspect/command.h"
#include "platform/executable.h"
#include "window_entry.h"

// The window module's bytes (window_blob.c).
extern "C" const char zx_window_module_begin[];
extern "C" const char zx_window_module_end[];

namespace {

// The status when the window module cannot be loaded: no room for it, or a broken build.
constexpr int kNoWindowModule = 1;

bool HasDisplay(const zantrix::inspect::CommandLine& line) {
  if (line.platformGiven) return true;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

// The window module as the program carries it, written to an anonymous file to be loaded from.
// Returns the module's handle, or null with the reason told on stderr.
void* LoadWindowModule() {
  const size_t size = static_cast<size_t>(zx_window_module_end - zx_window_module_begin);
  int fd = memfd_create("zantrix-window", MFD_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "zantrix: cannot make room for the window's module: %s\n", std::strerror(errno));
    return nullptr;
  }
  for (size_t done = 0; done < size;) {
    ssize_t n = write(fd, zx_window_module_begin + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::fprintf(stderr, "zantrix: cannot write out the window's module: %s\n",
                   n < 0 ? std::strerror(errno) : "no room");
      close(fd);
      return nullptr;
    }
    done += static_cast<size_t>(n);
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) std::fprintf(stderr, "zantrix: cannot load the window's module: %s\n", dlerror());
  close(fd);  // the mapping stays
  return handle;
}

int RunWindow(int argc, char** argv) {
  void* handle = LoadWindowModule();
  if (!handle) return kNoWindowModule;
  auto entry = reinterpret_cast<zantrix::WindowEntryFn>(dlsym(handle, zantrix::kWindowEntryName));
  if (!entry) {
    std::fprintf(stderr, "zantrix: the window's module has no %s\n", zantrix::kWindowEntryName);
    return kNoWindowModule;
  }
  // An exit() from here on is noted by the crash guard of the module, not the launcher's own.
  auto note = reinterpret_cast<zantrix::guard::ExitNote>(dlsym(handle, zantrix::kWindowExitNoteName));
  if (!note) {
    std::fprintf(stderr, "zantrix: the window's module has no %s\n", zantrix::kWindowExitNoteName);
    return kNoWindowModule;
  }
  zantrix::guard::SetExitNote(note);
  // Never unloaded: the toolkit's own clean-up runs at exit, with the module still mapped.
  return entry(argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
  // A write beyond the file size limit (ulimit -f) then fails with EFBIG, which the writers
  // handle as they handle a full disk, instead of raising the signal that ends the program
  // without a word. Set first, for the whole process, before any module is loaded.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, nullptr);

  // The whole command line first: a bad one opens no window and writes no file. --inspect,
  // --help and --version need no display, take no lock and write no file either.
  const zantrix::inspect::CommandLine line = zantrix::inspect::ParseCommandLine(argc, argv);
  if (line.request == zantrix::inspect::Request::kUsageError)
    return zantrix::inspect::ReportUsageError(stderr, line.error);
  if (line.request != zantrix::inspect::Request::kWindow) {
    zantrix::inspect::CommandEnvironment command;
    command.executableFolder = zantrix::platform::ExecutableFolder();
    command.homeFolder = zantrix::platform::HomeFolder();
    command.stateFolder = zantrix::guard::DefaultStateFolder(command.homeFolder);
    return zantrix::inspect::RunCommand(line, command);
  }
  if (!HasDisplay(line)) {
    std::fprintf(stderr,
                 "zantrix: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
                 "Run it under a virtual X server:   xvfb-run -a %s\n"
                 "or without any window system:      %s -platform offscreen\n",
                 argv[0], argv[0]);
    return zantrix::inspect::kNoDisplay;
  }
  return RunWindow(argc, argv);
}
