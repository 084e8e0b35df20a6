#include "platform/module_loader.h"

#include <dlfcn.h>
#include <link.h>

namespace zantrix::platform {

ModuleHandle LoadModule(const char* path) {
  if (!path || !*path) return nullptr;
  return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

void* FindExport(ModuleHandle module, const char* name) {
  if (!module || !name) return nullptr;
  return dlsym(module, name);
}

void UnloadModule(ModuleHandle module) {
  if (module) dlclose(module);
}

std::string ModuleFileName(ModuleHandle module) {
  link_map* map = nullptr;
  if (!module || dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return {};
  return map->l_name;
}

}  // namespace zantrix::platform
