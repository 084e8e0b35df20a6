// Loading extension modules and looking up their exports.
#pragma once

#include <cstddef>
#include <string>

namespace zantrix::platform {

// A loaded module; the same pointer-sized value the extension record keeps.
using ModuleHandle = void*;

// dlopen with every symbol bound now and nothing exported to later loads. Null on failure.
ModuleHandle LoadModule(const char* path);
void* FindExport(ModuleHandle module, const char* name);
void UnloadModule(ModuleHandle module);

// The file the module was loaded from, as the loader knows it; empty when unknown.
std::string ModuleFileName(ModuleHandle module);

}  // namespace zantrix::platform
