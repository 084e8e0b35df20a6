// What the launcher and the window module agree on: the module's two exports. The first runs
// the window over the whole command line and returns the program's exit status; the second
// is the note the launcher's exit() takes for the crash guard, which runs in the module.
#pragma once

extern "C" int ZantrixWindowMain(int argc, char** argv);
extern "C" void ZantrixWindowNoteExit() noexcept;

namespace zantrix {

inline constexpr const char* kWindowEntryName = "ZantrixWindowMain";
using WindowEntryFn = int (*)(int argc, char** argv);
inline constexpr const char* kWindowExitNoteName = "ZantrixWindowNoteExit";

}  // namespace zantrix
