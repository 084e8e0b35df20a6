// The module a piece of code belongs to, for log lines that name another author's module: a
// frame notify callback, say, is code of the filter that subscribed with it.
#pragma once

#include <dlfcn.h>

#include <cstring>
#include <string>

namespace zantrix::ext {

// The file name of the loaded module whose code holds code ("CNotifyFilter.dll"), or "an
// unknown module" when no loaded object holds it.
inline std::string ModuleFileOf(const void* code) {
  Dl_info info{};
  if (!code || !dladdr(code, &info) || !info.dli_fname || !*info.dli_fname) return "an unknown module";
  const char* slash = std::strrchr(info.dli_fname, '/');
  return slash ? slash + 1 : info.dli_fname;
}

}  // namespace zantrix::ext
