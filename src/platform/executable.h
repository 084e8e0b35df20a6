// Where the running program lies: extensions are looked for beside the real executable.
#pragma once

#include <string>

namespace zantrix::platform {

// The executable's full file name, from /proc/self/exe; empty when it cannot be read.
std::string ExecutablePath();

// The executable's folder with a trailing '/'.
std::string ExecutableFolder();

}  // namespace zantrix::platform
