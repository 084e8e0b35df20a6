#include "platform/module_loader.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/file_io.h"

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

// Sorts a file by its first bytes (head, got of them) and, where needed, its program headers.
ModuleProblem Examine(int fd, const char* head, ssize_t got, uint64_t size) {
  if (got < 0) return ModuleProblem::kUnreadable;
  if (got < SELFMAG || std::memcmp(head, ELFMAG, SELFMAG) != 0) return ModuleProblem::kNotSharedObject;
  if (got < static_cast<ssize_t>(sizeof(ElfW(Ehdr)))) return ModuleProblem::kCutShort;
  ElfW(Ehdr) eh;
  std::memcpy(&eh, head, sizeof eh);
  if (eh.e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32) ||
      (kMachine != EM_NONE && eh.e_machine != kMachine))
    return ModuleProblem::kWrongMachine;
  if (eh.e_type != ET_DYN || eh.e_phentsize != sizeof(ElfW(Phdr)) || eh.e_phnum == 0)
    return ModuleProblem::kNotSharedObject;
  auto inside = [size](uint64_t offset, uint64_t length) { return offset <= size && length <= size - offset; };
  if (!inside(eh.e_phoff, uint64_t{eh.e_phnum} * sizeof(ElfW(Phdr)))) return ModuleProblem::kCutShort;
  if (eh.e_shoff != 0 && !inside(eh.e_shoff, uint64_t{eh.e_shnum} * eh.e_shentsize)) return ModuleProblem::kCutShort;
  std::vector<ElfW(Phdr)> headers(eh.e_phnum);
  size_t bytes = headers.size() * sizeof(ElfW(Phdr));
  if (eh.e_phoff + bytes <= static_cast<uint64_t>(got))
    std::memcpy(headers.data(), head + eh.e_phoff, bytes);
  else if (!ReadAt(fd, headers.data(), bytes, static_cast<off_t>(eh.e_phoff)))
    return ModuleProblem::kUnreadable;
  for (const ElfW(Phdr) & ph : headers)
    if (ph.p_type != PT_NULL && ph.p_type != PT_GNU_STACK && !inside(ph.p_offset, ph.p_filesz))
      return ModuleProblem::kCutShort;
  return ModuleProblem::kNone;
}

}  // namespace

// The loader maps segments without comparing them with the file's size, and touching a
// page past the end of a cut file kills the process with SIGBUS. So a module is only
// handed to the loader when every part its headers name lies inside the file.
namespace {

// error, when given, receives the system's text for an unreadable file.
ModuleProblem Diagnose(const char* path, std::string* error) {
  OpenedFile file = OpenRegularFile(path);
  if (!file.opened) {
    if (error) *error = std::strerror(file.error);
    return ModuleProblem::kUnreadable;
  }
  if (file.status != ReadFileStatus::kRead) {
    if (error) *error = "not a regular file";
    return ModuleProblem::kUnreadable;
  }
  // The headers usually lie in the first page: one read for the ELF and program headers.
  alignas(ElfW(Ehdr)) char head[4096];
  ssize_t got = pread(file.fd, head, sizeof head, 0);
  if (got < 0 && error) *error = std::strerror(errno);
  ModuleProblem problem = Examine(file.fd, head, got, static_cast<uint64_t>(file.info.st_size));
  close(file.fd);
  return problem;
}

}  // namespace

ModuleProblem CheckSharedObject(const char* path) { return Diagnose(path, nullptr); }

bool IsCompleteSharedObject(const char* path) { return Diagnose(path, nullptr) == ModuleProblem::kNone; }

ModuleHandle LoadModule(const char* path, ModuleProblem* problem, std::string* error) {
  std::string text;
  ModuleProblem found = ModuleProblem::kUnreadable;
  ModuleHandle module = nullptr;
  if (!path || !*path) {
    text = "no file name";
  } else {
    found = Diagnose(path, &text);
  }
  if (found == ModuleProblem::kNone) {
    dlerror();
    module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      found = ModuleProblem::kLoaderError;
      const char* said = dlerror();
      text = said ? said : "";
    }
  }
  if (problem) *problem = found;
  if (error) *error = module ? std::string() : std::move(text);
  return module;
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

std::vector<ImageRange> ModuleImageRanges(ModuleHandle module) {
  link_map* map = nullptr;
  if (!module || dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map) return {};
  struct Search {
    const link_map* map;
    std::vector<ImageRange> ranges;
  } search{map, {}};
  // The link map gives the load bias and the name; the program headers come with the loader's
  // own list of objects, matched by both.
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        if (info->dlpi_addr != s->map->l_addr || !info->dlpi_name || !s->map->l_name ||
            std::strcmp(info->dlpi_name, s->map->l_name) != 0)
          return 0;
        for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& ph = info->dlpi_phdr[i];
          if (ph.p_type != PT_LOAD || ph.p_memsz == 0) continue;
          uintptr_t start = info->dlpi_addr + ph.p_vaddr;
          s->ranges.push_back({start, start + ph.p_memsz, (ph.p_flags & PF_X) != 0});
        }
        return 1;
      },
      &search);
  return search.ranges;
}

}  // namespace zantrix::platform
