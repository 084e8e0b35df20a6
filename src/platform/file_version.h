// The file version text a module carries in its version note (ZX_FILE_VERSION).
#pragma once

#include <cstddef>

#include "platform/module_loader.h"

namespace zantrix::platform {

// Writes the module's version text into text (at most size - 1 characters, always
// terminated) and returns 1; returns 0 and leaves text untouched when the module has no
// version note or an empty one.
int GetModuleFileVersion(ModuleHandle module, char* text, size_t size);

}  // namespace zantrix::platform
