#include "platform/file_version.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/version_note.h"
#include "zantrix/file_version.h"

namespace zantrix::platform {
namespace {

struct Search {
  ElfW(Addr) base;
  const char* name;
  std::string version;
  bool found;
};

size_t AlignUp(size_t v, size_t a) { return (v + a - 1) & ~(a - 1); }

// Walks one note segment of a loaded image for our version note.
bool ReadNotes(const char* begin, size_t length, size_t align, std::string& version) {
  static const char kOwner[] = ZX_VERSION_NOTE_OWNER;
  size_t pos = 0;
  while (pos + sizeof(ElfW(Nhdr)) <= length) {
    ElfW(Nhdr) header;
    std::memcpy(&header, begin + pos, sizeof header);
    size_t nameAt = pos + sizeof header;
    size_t descAt = nameAt + AlignUp(header.n_namesz, align);
    size_t next = descAt + AlignUp(header.n_descsz, align);
    if (descAt > length || next > length || next <= pos) return false;
    if (header.n_type == ZX_VERSION_NOTE_TYPE && header.n_namesz == sizeof kOwner &&
        std::memcmp(begin + nameAt, kOwner, sizeof kOwner) == 0) {
      const char* desc = begin + descAt;
      version.assign(desc, strnlen(desc, header.n_descsz));
      return true;
    }
    pos = next;
  }
  return false;
}

// The part of [vaddr, vaddr + size) that lies in one readable loaded segment, as a length
// from vaddr; 0 when vaddr lies in none. A note header may name any address: only memory the
// loader mapped for this image may be read.
size_t MappedLength(const ElfW(Phdr)* headers, size_t count, ElfW(Addr) vaddr, size_t size) {
  for (size_t i = 0; i < count; ++i) {
    const ElfW(Phdr)& load = headers[i];
    if (load.p_type != PT_LOAD || !(load.p_flags & PF_R)) continue;
    if (vaddr < load.p_vaddr || vaddr - load.p_vaddr >= load.p_memsz) continue;
    return std::min<size_t>(size, load.p_memsz - (vaddr - load.p_vaddr));
  }
  return 0;
}

int VisitImage(dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<Search*>(data);
  if (info->dlpi_addr != search->base) return 0;
  if (search->name && info->dlpi_name && std::strcmp(info->dlpi_name, search->name) != 0) return 0;
  search->found = FindVersionNote(info->dlpi_phdr, info->dlpi_phnum, info->dlpi_addr, search->version);
  return 1;  // the image was found, with or without a note
}

}  // namespace

bool FindVersionNote(const ElfW(Phdr)* headers, size_t count, ElfW(Addr) base, std::string& version) {
  for (size_t i = 0; i < count; ++i) {
    const ElfW(Phdr)& ph = headers[i];
    if (ph.p_type != PT_NOTE) continue;
    size_t length = MappedLength(headers, count, ph.p_vaddr, ph.p_memsz);
    if (length == 0) continue;
    size_t align = ph.p_align == 8 ? 8 : 4;
    const char* begin = reinterpret_cast<const char*>(base + ph.p_vaddr);
    if (ReadNotes(begin, length, align, version)) return true;
  }
  return false;
}

int GetModuleFileVersion(ModuleHandle module, char* text, size_t size) {
  link_map* map = nullptr;
  if (!module || !text || size == 0 || dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map)
    return 0;
  Search search{map->l_addr, map->l_name, {}, false};
  dl_iterate_phdr(VisitImage, &search);
  if (!search.found || search.version.empty()) return 0;
  size_t n = std::min(search.version.size(), size - 1);
  std::memcpy(text, search.version.data(), n);
  text[n] = '\0';
  return 1;
}

}  // namespace zantrix::platform
