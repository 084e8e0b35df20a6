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
  uint32_t type;
  std::string version;
  bool found;
};

size_t AlignUp(size_t v, size_t a) { return (v + a - 1) & ~(a - 1); }

// Walks one note segment of a loaded image for our note of that type; desc gets its bytes.
bool ReadNotes(const char* begin, size_t length, size_t align, uint32_t type, std::string& desc) {
  static const char kOwner[] = ZX_VERSION_NOTE_OWNER;
  size_t pos = 0;
  while (pos + sizeof(ElfW(Nhdr)) <= length) {
    ElfW(Nhdr) header;
    std::memcpy(&header, begin + pos, sizeof header);
    size_t nameAt = pos + sizeof header;
    size_t descAt = nameAt + AlignUp(header.n_namesz, align);
    size_t next = descAt + AlignUp(header.n_descsz, align);
    if (descAt > length || next > length || next <= pos) return false;
    if (header.n_type == type && header.n_namesz == sizeof kOwner &&
        std::memcmp(begin + nameAt, kOwner, sizeof kOwner) == 0) {
      desc.assign(begin + descAt, header.n_descsz);
      return true;
    }
    pos = next;
  }
  return false;
}

// The part of [vaddr, vaddr + size) that lies in one readable loaded segment, as a length
// from vaddr; 0 when vaddr lies in none. A note header may name any address: only memory the
// loader mapped for this image may be read.
size_t MappedLength(const ElfW(Phdr) * headers, size_t count, ElfW(Addr) vaddr, size_t size) {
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
  search->found = FindNote(info->dlpi_phdr, info->dlpi_phnum, info->dlpi_addr, search->type, search->version);
  return 1;  // the image was found, with or without a note
}

// The bytes of the module's note of that type; false when it has none.
bool ModuleNote(ModuleHandle module, uint32_t type, std::string& desc) {
  link_map* map = nullptr;
  if (!module || dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map) return false;
  Search search{map->l_addr, map->l_name, type, {}, false};
  dl_iterate_phdr(VisitImage, &search);
  if (!search.found) return false;
  desc = std::move(search.version);
  return true;
}

}  // namespace

bool FindVersionNote(const ElfW(Phdr) * headers, size_t count, ElfW(Addr) base, std::string& version) {
  if (!FindNote(headers, count, base, ZX_VERSION_NOTE_TYPE, version)) return false;
  version.resize(strnlen(version.c_str(), version.size()));
  return true;
}

bool FindNote(const ElfW(Phdr) * headers, size_t count, ElfW(Addr) base, uint32_t type, std::string& desc) {
  for (size_t i = 0; i < count; ++i) {
    const ElfW(Phdr)& ph = headers[i];
    if (ph.p_type != PT_NOTE) continue;
    size_t length = MappedLength(headers, count, ph.p_vaddr, ph.p_memsz);
    if (length == 0) continue;
    size_t align = ph.p_align == 8 ? 8 : 4;
    const char* begin = reinterpret_cast<const char*>(base + ph.p_vaddr);
    if (ReadNotes(begin, length, align, type, desc)) return true;
  }
  return false;
}

int GetModuleFileVersion(ModuleHandle module, char* text, size_t size) {
  std::string version;
  if (!text || size == 0 || !ModuleNote(module, ZX_VERSION_NOTE_TYPE, version)) return 0;
  version.resize(strnlen(version.c_str(), version.size()));
  if (version.empty()) return 0;
  size_t n = std::min(version.size(), size - 1);
  std::memcpy(text, version.data(), n);
  text[n] = '\0';
  return 1;
}

bool GetModuleSdkVersion(ModuleHandle module, uint32_t* version) {
  std::string desc;
  if (!version || !ModuleNote(module, ZX_SDK_NOTE_TYPE, desc) || desc.size() != sizeof *version) return false;
  std::memcpy(version, desc.data(), sizeof *version);
  return true;
}

}  // namespace zantrix::platform
