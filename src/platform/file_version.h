// The file version text a module carries in its version note (ZX_FILE_VERSION).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/module_loader.h"

namespace zantrix::platform {

// Writes the module's version text into text (at most size - 1 characters, always
// terminated) and returns 1; returns 0 and leaves text untouched when the module has no
// version note or an empty one.
int GetModuleFileVersion(ModuleHandle module, char* text, size_t size);

// The SDK version (ZX_SDK_VERSION: major << 16 | minor) the module's headers had, from the
// note ZX_FILE_VERSION writes beside the version; false when the module has none.
bool GetModuleSdkVersion(ModuleHandle module, uint32_t* version);

}  // namespace zantrix::platform
