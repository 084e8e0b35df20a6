// What the launcher and the window module agree on: the module's one export, which runs the
// window over the whole command line and returns the program's exit status.
#pragma once

extern "C" int ZantrixWindowMain(int argc, char** argv);

namespace zantrix {

inline constexpr const char* kWindowEntryName = "ZantrixWindowMain";
using WindowEntryFn = int (*)(int argc, char** argv);

}  // namespace zantrix
