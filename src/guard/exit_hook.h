// The program's own exit(). An executable that links it defines exit() itself, so that every
// call of exit() in the process that binds through the dynamic linker, a module's among them,
// reaches it before the C library's: the crash guard notes a module that ends the program
// from code of its own before any exit handler runs. The handlers registered after the
// guard's own (the toolkit's global objects among them) run first and may take down a
// window thread that is still at work; a note taken only in the guard's handler would come
// too late then.
#pragma once

namespace zantrix::guard {

using ExitNote = void (*)() noexcept;

// The note the program's exit() takes before the C library's exit() runs: by default
// NoteExit of the guard linked into the executable. A program whose guard runs in a module
// of its own (the window module) names that copy's note here; null takes none.
void SetExitNote(ExitNote note) noexcept;

}  // namespace zantrix::guard
