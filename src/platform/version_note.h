// The version note walk over one loaded image's program headers, apart from the loader's
// list of images so that it can be given any headers and any memory.
#pragma once

#include <link.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace zantrix::platform {

// Finds our version note (owner ZX_VERSION_NOTE_OWNER, type ZX_VERSION_NOTE_TYPE) in the
// PT_NOTE segments of an image whose count program headers are headers and whose segments
// the loader mapped at base. Only memory of a readable PT_LOAD segment is read, however the
// headers and notes are made. True with version set (possibly empty) when a note was found.
bool FindVersionNote(const ElfW(Phdr) * headers, size_t count, ElfW(Addr) base, std::string& version);
// The same walk for our note of any type: desc gets its bytes as they are.
bool FindNote(const ElfW(Phdr) * headers, size_t count, ElfW(Addr) base, uint32_t type, std::string& desc);

}  // namespace zantrix::platform
