// Loading extension modules and looking up their exports.
#pragma once

#include <cstddef>
#include <string>

namespace zantrix::platform {

// A loaded module; the same pointer-sized value the extension record keeps.
using ModuleHandle = void*;

// True when path is an ELF shared object for this machine whose headers and segments all
// lie inside the file (a cut or damaged copy is refused before the loader sees it).
bool IsCompleteSharedObject(const char* path);

// dlopen with every symbol bound now and nothing exported to later loads, for complete
// shared objects only. Null on failure.
ModuleHandle LoadModule(const char* path);
void* FindExport(ModuleHandle module, const char* name);
void UnloadModule(ModuleHandle module);

// The file the module was loaded from, as the loader knows it; empty when unknown.
std::string ModuleFileName(ModuleHandle module);

}  // namespace zantrix::platform
