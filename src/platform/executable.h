// Where the running program lies (extensions are looked for beside the real executable), and
// the user's home folder it keeps its default log folder in.
#pragma once

#include <string>

namespace zantrix::platform {

// The executable's full file name, from /proc/self/exe; empty when it cannot be read.
std::string ExecutablePath();

// The executable's folder with a trailing '/'.
std::string ExecutableFolder();

// $HOME, else the user database's entry; empty when neither names one.
std::string HomeFolder();

}  // namespace zantrix::platform
