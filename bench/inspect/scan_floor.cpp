// The floor of zantrix --inspect: a process that does the part of it no inspection can do
// without, written apart from the program's code. It lists the three extension folders,
// loads each "*.dll" that is a regular file, looks up its information export and calls it,
// and leaves the modules loaded, as the program does. Nothing else: no settings, no model
// file, no PCI devices, no report.
#include <dirent.h>
#include <dlfcn.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "zantrix/exports.h"
#include "zantrix/extension_module.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: scan_floor LAYOUT\n");
    return 2;
  }
  std::string layout = argv[1];
  if (layout.back() != '/') layout += '/';
  int accepted = 0;
  for (const char* folder : {"CardManagers/", "Filters/", "Plug-Ins/"}) {
    const std::string dir = layout + folder;
    DIR* d = opendir(dir.c_str());
    if (!d) continue;
    while (dirent* e = readdir(d)) {
      size_t n = std::strlen(e->d_name);
      if (n < 4 || e->d_name[0] == '.' || strcasecmp(e->d_name + n - 4, ".dll") != 0) continue;
      const std::string path = dir + e->d_name;
      struct stat st;
      if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!module) continue;
      auto info = reinterpret_cast<ZxGetZantrixExtDllInfoFn>(dlsym(module, ZX_GET_ZANTRIX_EXT_DLL_INFO_NAME));
      if (!info) continue;
      ZxExtensionModule record{};
      std::snprintf(record.path, sizeof record.path, "%s", path.c_str());
      if (info(&record)) ++accepted;
    }
    closedir(d);
  }
  return accepted == 0 ? 1 : 0;
}
