#include "guard/exit_hook.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "guard/call_record.h"

namespace zantrix::guard {
namespace {
std::atomic<ExitNote> g_note{&NoteExit};
}  // namespace

void SetExitNote(ExitNote note) noexcept { g_note.store(note, std::memory_order_release); }

}  // namespace zantrix::guard

// The C library's exit() comes next in the lookup order; everything else it does (the exit
// handlers, flushing the streams) is left to it.
extern "C" void exit(int status) noexcept {
  if (zantrix::guard::ExitNote note = zantrix::guard::g_note.load(std::memory_order_acquire)) note();
  using Exit = void (*)(int);
  if (auto next = reinterpret_cast<Exit>(dlsym(RTLD_NEXT, "exit"))) next(status);
  _exit(status);
}
