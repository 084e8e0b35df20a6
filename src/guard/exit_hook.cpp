// The program's own exit(). An executable that links it defines exit() itself, so that every
// call of exit() in the process that binds through the dynamic linker, a module's among them,
// reaches it before the C library's: the crash guard notes a module that ends the program
// from code of its own before any exit handler runs. The handlers registered after the
// guard's own (the toolkit's global objects among them) run first and may take down a
// window thread that is still at work; a note taken only in the guard's handler would come
// too late then.
#include <dlfcn.h>
#include <unistd.h>

#include "guard/call_record.h"

// The C library's exit() comes next in the lookup order; everything else it does (the exit
// handlers, flushing the streams) is left to it.
extern "C" void exit(int status) noexcept {
  zantrix::guard::NoteExit();
  using Exit = void (*)(int);
  if (auto next = reinterpret_cast<Exit>(dlsym(RTLD_NEXT, "exit"))) next(status);
  _exit(status);
}
