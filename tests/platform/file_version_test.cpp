/*
 * Loads small test modules and checks what can be read back from them: the file version text and
 * SDK version kept in ELF notes, the file name and the exports. Loaded ties a module handle to a
 * scope, so a test takes its handle from there, passes it to the query functions and has it
 * unloaded on leaving, also when an ASSERT returns early. Buffers hold a known value before a
 * query that should fail, which shows that a refusal writes nothing. WithNoteAddressMoved supplies
 * the damaged modules by patching the program headers of Versioned.dll.
 */
#include "platform/file_version.h"

#include <elf.h>
#include <gtest/gtest.h>
#include <link.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/module_loader.h"
#include "support/temp_dir.h"
#include "zantrix/sdk_version.h"

namespace zantrix::platform {
namespace {

constexpr const char* kModuleDir = ZX_PLATFORM_TEST_MODULES;

struct Loaded {
  // A name starting with '/' is used as a full path, anything else is looked up in kModuleDir. The
  // name must not be empty, because front() needs a first character.
  explicit Loaded(const std::string& name)
      : handle(LoadModule((name.front() == '/' ? name : std::string(kModuleDir) + "/" + name).c_str())) {}
  ~Loaded() { UnloadModule(handle); }
  ModuleHandle handle;
};

TEST(GetModuleFileVersion, ReadsTheNoteOfTheLoadedModule) {
  Loaded versioned("Versioned.dll");
  ASSERT_NE(versioned.handle, nullptr);
  char text[260] = "untouched";
  EXPECT_EQ(GetModuleFileVersion(versioned.handle, text, sizeof text), 1);
  EXPECT_STREQ(text, "2, 1, 0, 7");
}

TEST(GetModuleFileVersion, ModuleWithoutNoteLeavesTheBufferAlone) {
  Loaded plain("Unversioned.dll");
  ASSERT_NE(plain.handle, nullptr);
  char text[260] = "untouched";
  EXPECT_EQ(GetModuleFileVersion(plain.handle, text, sizeof text), 0);
  EXPECT_STREQ(text, "untouched");
  EXPECT_EQ(GetModuleFileVersion(nullptr, text, sizeof text), 0);
  EXPECT_STREQ(text, "untouched");
}

// The file version macro also records the SDK the module was built with; a module without
// it says nothing.
TEST(GetModuleSdkVersion, ReadsTheNoteBesideTheFileVersion) {
  Loaded versioned("Versioned.dll"), plain("Unversioned.dll");
  ASSERT_NE(versioned.handle, nullptr);
  ASSERT_NE(plain.handle, nullptr);
  uint32_t version = 0xDEADBEEF;
  EXPECT_TRUE(GetModuleSdkVersion(versioned.handle, &version));
  EXPECT_EQ(version, static_cast<uint32_t>(ZX_SDK_VERSION));
  EXPECT_EQ(version >> 16, static_cast<uint32_t>(ZX_SDK_VERSION_MAJOR));
  uint32_t untouched = 7;
  EXPECT_FALSE(GetModuleSdkVersion(plain.handle, &untouched));
  EXPECT_FALSE(GetModuleSdkVersion(nullptr, &untouched));
  EXPECT_EQ(untouched, 7u);
}

TEST(GetModuleFileVersion, TwoModulesKeepTheirOwnNotesAndASmallBufferIsCut) {
  Loaded a("Versioned.dll");
  Loaded b("OtherVersion.dll");
  // Both modules stay loaded while one buffer serves both queries. The longer text comes first, so
  // the second check also proves that the shorter one was terminated anew.
  char text[260];
  ASSERT_EQ(GetModuleFileVersion(b.handle, text, sizeof text), 1);
  EXPECT_STREQ(text, "10, 20, 30, 40");
  ASSERT_EQ(GetModuleFileVersion(a.handle, text, sizeof text), 1);
  EXPECT_STREQ(text, "2, 1, 0, 7");
  // Five bytes hold four characters and the terminator, so "2, 1, 0, 7" becomes "2, 1", and the
  // call still returns 1.
  char small[5];
  ASSERT_EQ(GetModuleFileVersion(a.handle, small, sizeof small), 1);
  EXPECT_STREQ(small, "2, 1");
}

// A copy of Versioned.dll whose note headers name the address 'where' gives; the file ranges
// stay valid, so the module still loads.
std::string WithNoteAddressMoved(const test::TempDir& dir, const std::string& as,
                                 ElfW(Addr) (*where)(ElfW(Addr) loadEnd), ElfW(Xword) memsz) {
  std::string image = test::ReadFile(std::string(kModuleDir) + "/Versioned.dll");
  ElfW(Ehdr) eh;
  std::memcpy(&eh, image.data(), sizeof eh);
  ElfW(Addr) loadEnd = 0;
  // The first pass finds the highest end of the PT_LOAD segments, the second moves the notes. One
  // pass would not do: a PT_NOTE header may stand before the last PT_LOAD, when loadEnd is still
  // too low.
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < eh.e_phnum; ++i) {
      char* at = image.data() + eh.e_phoff + i * sizeof(ElfW(Phdr));
      ElfW(Phdr) ph;
      std::memcpy(&ph, at, sizeof ph);
      if (pass == 0 && ph.p_type == PT_LOAD) loadEnd = std::max(loadEnd, ph.p_vaddr + ph.p_memsz);
      if (pass == 1 && ph.p_type == PT_NOTE) {
        ph.p_vaddr = where(loadEnd);
        ph.p_memsz = memsz;
        std::memcpy(at, &ph, sizeof ph);
      }
    }
  }
  return dir.Write(as, image);
}

TEST(GetModuleFileVersion, NoteHeadersNamingUnmappedMemoryAreNotFollowed) {
  test::TempDir dir;
  struct Row {
    const char* why;
    ElfW(Addr) (*where)(ElfW(Addr) loadEnd);
    // The second row starts 8 bytes before loadEnd, inside a segment, so checking the start
    // address alone would accept it; only start plus size shows that the range leaves the segment.
    ElfW(Xword) memsz;
  } rows[] = {
      // Far beyond every segment: the address is not even canonical once the base is added.
      {"outside every loaded segment", [](ElfW(Addr)) -> ElfW(Addr) { return ElfW(Addr){1} << 46; }, 64},
      {"starting in the last segment, claiming 256 MiB past it", [](ElfW(Addr) end) -> ElfW(Addr) { return end - 8; },
       ElfW(Xword){256} << 20},
  };
  int n = 0;
  for (const Row& r : rows) {
    Loaded moved(WithNoteAddressMoved(dir, "Moved" + std::to_string(++n) + ".dll", r.where, r.memsz));
    ASSERT_NE(moved.handle, nullptr) << r.why << ": the module itself is sound and loads";
    char text[260] = "untouched";
    EXPECT_EQ(GetModuleFileVersion(moved.handle, text, sizeof text), 0) << r.why;
    EXPECT_STREQ(text, "untouched") << r.why;
  }
}

TEST(ModuleLoader, ReportsFileNameAndExports) {
  Loaded a("Versioned.dll");
  EXPECT_EQ(ModuleFileName(a.handle), std::string(kModuleDir) + "/Versioned.dll");
  auto answer = reinterpret_cast<int (*)()>(FindExport(a.handle, "ZxVersionModuleAnswer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(FindExport(a.handle, "NoSuchExport"), nullptr);
  EXPECT_EQ(LoadModule((std::string(kModuleDir) + "/missing.dll").c_str()), nullptr);
  // Called directly, since Loaded cannot take an empty name.
  EXPECT_EQ(LoadModule(""), nullptr);
}

}  // namespace
}  // namespace zantrix::platform
