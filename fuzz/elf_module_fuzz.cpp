// The shared-object completeness check and the version note walk on mutated ELF bytes. The
// bytes are never handed to the loader. A file the check accepts has its ELF header, its
// program and section header tables and every segment inside it; its verdict agrees with a
// plain reading of the headers. The note walk is run on an image laid out as the loader
// would map the segments, with everything outside the readable segments poisoned, so a read
// past them is reported.
#include <elf.h>
#include <link.h>
#include <sanitizer/asan_interface.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_util.h"
#include "platform/module_loader.h"
#include "platform/version_note.h"

namespace {

using namespace zantrix;
using platform::ModuleProblem;

constexpr uint64_t kMaxImage = 4 << 20;

bool Inside(uint64_t offset, uint64_t length, uint64_t size) { return offset <= size && length <= size - offset; }

ModuleProblem Verdict(const uint8_t* data, size_t size) {
  if (size < SELFMAG || std::memcmp(data, ELFMAG, SELFMAG) != 0) return ModuleProblem::kNotSharedObject;
  if (size < sizeof(Elf64_Ehdr)) return ModuleProblem::kCutShort;
  Elf64_Ehdr eh;
  std::memcpy(&eh, data, sizeof eh);
  if (eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_machine != EM_X86_64) return ModuleProblem::kWrongMachine;
  if (eh.e_type != ET_DYN || eh.e_phentsize != sizeof(Elf64_Phdr) || eh.e_phnum == 0)
    return ModuleProblem::kNotSharedObject;
  if (!Inside(eh.e_phoff, uint64_t{eh.e_phnum} * sizeof(Elf64_Phdr), size)) return ModuleProblem::kCutShort;
  if (eh.e_shoff != 0 && !Inside(eh.e_shoff, uint64_t{eh.e_shnum} * eh.e_shentsize, size))
    return ModuleProblem::kCutShort;
  for (size_t i = 0; i < eh.e_phnum; ++i) {
    Elf64_Phdr ph;
    std::memcpy(&ph, data + eh.e_phoff + i * sizeof ph, sizeof ph);
    if (ph.p_type != PT_NULL && ph.p_type != PT_GNU_STACK && !Inside(ph.p_offset, ph.p_filesz, size))
      return ModuleProblem::kCutShort;
  }
  return ModuleProblem::kNone;
}

// The readable segments copied to where the loader puts them, the rest of the span poisoned.
void WalkNotes(const uint8_t* data, size_t size) {
  if (size < sizeof(Elf64_Ehdr) || std::memcmp(data, ELFMAG, SELFMAG) != 0) return;
  Elf64_Ehdr eh;
  std::memcpy(&eh, data, sizeof eh);
  if (eh.e_phentsize != sizeof(Elf64_Phdr) || !Inside(eh.e_phoff, uint64_t{eh.e_phnum} * sizeof(Elf64_Phdr), size))
    return;
  std::vector<Elf64_Phdr> headers(eh.e_phnum);
  if (!headers.empty()) std::memcpy(headers.data(), data + eh.e_phoff, headers.size() * sizeof(Elf64_Phdr));
  uint64_t low = UINT64_MAX, high = 0;
  for (const Elf64_Phdr& ph : headers) {
    if (ph.p_type != PT_LOAD || !(ph.p_flags & PF_R) || ph.p_memsz == 0) continue;
    if (ph.p_memsz > kMaxImage || ph.p_vaddr > UINT64_MAX - ph.p_memsz) return;
    low = std::min(low, ph.p_vaddr);
    high = std::max(high, ph.p_vaddr + ph.p_memsz);
  }
  std::string version;
  if (low == UINT64_MAX) {
    // Nothing readable is mapped: no note may be read at all.
    FUZZ_CHECK(!platform::FindVersionNote(headers.data(), headers.size(), 0, version));
    return;
  }
  if (high - low > kMaxImage) return;
  const size_t span = static_cast<size_t>(high - low);
  char* image = static_cast<char*>(std::aligned_alloc(4096, (span + 4095) / 4096 * 4096));
  FUZZ_CHECK(image != nullptr);
  ASAN_POISON_MEMORY_REGION(image, span);
  for (const Elf64_Phdr& ph : headers) {
    if (ph.p_type != PT_LOAD || !(ph.p_flags & PF_R) || ph.p_memsz == 0) continue;
    char* at = image + (ph.p_vaddr - low);
    ASAN_UNPOISON_MEMORY_REGION(at, ph.p_memsz);
    std::memset(at, 0, ph.p_memsz);
    uint64_t fromFile = std::min(ph.p_filesz, ph.p_memsz);
    if (Inside(ph.p_offset, fromFile, size)) std::memcpy(at, data + ph.p_offset, fromFile);
  }
  const ElfW(Addr) base = reinterpret_cast<ElfW(Addr)>(image) - low;
  if (platform::FindVersionNote(headers.data(), headers.size(), base, version))
    FUZZ_CHECK(version.size() <= span && version.find('\0') == std::string::npos);
  ASAN_UNPOISON_MEMORY_REGION(image, span);
  std::free(image);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::ScratchFolder& scratch = fuzz::Scratch();
  std::string file = scratch.File("module.so");
  FUZZ_CHECK(fuzz::WriteBytes(file, std::string_view(reinterpret_cast<const char*>(data), size)));
  ModuleProblem problem = platform::CheckSharedObject(file.c_str());
  FUZZ_CHECK(problem == Verdict(data, size));
  FUZZ_CHECK(platform::IsCompleteSharedObject(file.c_str()) == (problem == ModuleProblem::kNone));
  WalkNotes(data, size);
  return 0;
}
