#include "platform/module_loader.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace zantrix::platform {
namespace {

bool ReadAt(int fd, void* buf, size_t size, off_t offset) {
  return pread(fd, buf, size, offset) == static_cast<ssize_t>(size);
}

#if defined(__x86_64__)
constexpr ElfW(Half) kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr ElfW(Half) kMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr ElfW(Half) kMachine = EM_386;
#else
constexpr ElfW(Half) kMachine = EM_NONE;
#endif

}  // namespace

// The loader maps segments without comparing them with the file's size, and touching a
// page past the end of a cut file kills the process with SIGBUS. So a module is only
// handed to the loader when every part its headers name lies inside the file.
bool IsCompleteSharedObject(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  bool ok = false;
  struct stat st;
  // The headers usually lie in the first page: one read for the ELF and program headers.
  alignas(ElfW(Ehdr)) char head[4096];
  ssize_t got = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? pread(fd, head, sizeof head, 0) : -1;
  if (got >= static_cast<ssize_t>(sizeof(ElfW(Ehdr)))) {
    ElfW(Ehdr) eh;
    std::memcpy(&eh, head, sizeof eh);
    uint64_t size = static_cast<uint64_t>(st.st_size);
    auto inside = [size](uint64_t offset, uint64_t length) { return offset <= size && length <= size - offset; };
    ok = eh.e_ident[EI_MAG0] == ELFMAG0 && eh.e_ident[EI_MAG1] == ELFMAG1 && eh.e_ident[EI_MAG2] == ELFMAG2 &&
         eh.e_ident[EI_MAG3] == ELFMAG3 && eh.e_ident[EI_CLASS] == (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32) &&
         eh.e_type == ET_DYN && (kMachine == EM_NONE || eh.e_machine == kMachine) &&
         eh.e_phentsize == sizeof(ElfW(Phdr)) && eh.e_phnum > 0 &&
         inside(eh.e_phoff, uint64_t{eh.e_phnum} * sizeof(ElfW(Phdr)));
    if (ok && eh.e_shoff != 0) ok = inside(eh.e_shoff, uint64_t{eh.e_shnum} * eh.e_shentsize);
    if (ok) {
      std::vector<ElfW(Phdr)> headers(eh.e_phnum);
      size_t bytes = headers.size() * sizeof(ElfW(Phdr));
      if (eh.e_phoff + bytes <= static_cast<uint64_t>(got))
        std::memcpy(headers.data(), head + eh.e_phoff, bytes);
      else
        ok = ReadAt(fd, headers.data(), bytes, static_cast<off_t>(eh.e_phoff));
      for (size_t i = 0; ok && i < headers.size(); ++i)
        if (headers[i].p_type != PT_NULL && headers[i].p_type != PT_GNU_STACK)
          ok = inside(headers[i].p_offset, headers[i].p_filesz);
    }
  }
  close(fd);
  return ok;
}

ModuleHandle LoadModule(const char* path) {
  if (!path || !*path || !IsCompleteSharedObject(path)) return nullptr;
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
