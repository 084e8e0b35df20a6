// Loading extension modules and looking up their exports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zantrix::platform {

// A loaded module; the same pointer-sized value the extension record keeps.
using ModuleHandle = void*;

// Why a file gives no module.
enum class ModuleProblem {
  kNone,
  kUnreadable,       // cannot be opened or read, or is no regular file
  kNotSharedObject,  // no ELF shared object at all
  kWrongMachine,     // a shared object for another class or machine
  kCutShort,         // its headers name bytes past the end of the file
  kLoaderError,      // complete, but the loader refused it (dlerror says why)
};

// kNone when path is an ELF shared object for this machine whose headers and segments all
// lie inside the file (a cut or damaged copy is refused before the loader sees it).
ModuleProblem CheckSharedObject(const char* path);
bool IsCompleteSharedObject(const char* path);

// dlopen with every symbol bound now and nothing exported to later loads, for complete
// shared objects only. Null on failure; then problem (if given) says why and error (if
// given) holds the loader's text, or the system's for an unreadable file.
ModuleHandle LoadModule(const char* path, ModuleProblem* problem = nullptr, std::string* error = nullptr);
void* FindExport(ModuleHandle module, const char* name);
void UnloadModule(ModuleHandle module);

// The file the module was loaded from, as the loader knows it; empty when unknown.
std::string ModuleFileName(ModuleHandle module);

// One mapped segment of a loaded module's image, [start, end).
struct ImageRange {
  uintptr_t start = 0;
  uintptr_t end = 0;
  bool executable = false;
};
// The loadable segments of the module as they lie in memory; empty when the loader does
// not know it.
std::vector<ImageRange> ModuleImageRanges(ModuleHandle module);

}  // namespace zantrix::platform
