#include "platform/file_version.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/module_loader.h"

namespace zantrix::platform {
namespace {

constexpr const char* kModuleDir = ZX_PLATFORM_TEST_MODULES;

struct Loaded {
  explicit Loaded(const std::string& name) : handle(LoadModule((std::string(kModuleDir) + "/" + name).c_str())) {}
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

TEST(GetModuleFileVersion, TwoModulesKeepTheirOwnNotesAndASmallBufferIsCut) {
  Loaded a("Versioned.dll");
  Loaded b("OtherVersion.dll");
  char text[260];
  ASSERT_EQ(GetModuleFileVersion(b.handle, text, sizeof text), 1);
  EXPECT_STREQ(text, "10, 20, 30, 40");
  ASSERT_EQ(GetModuleFileVersion(a.handle, text, sizeof text), 1);
  EXPECT_STREQ(text, "2, 1, 0, 7");
  char small[5];
  ASSERT_EQ(GetModuleFileVersion(a.handle, small, sizeof small), 1);
  EXPECT_STREQ(small, "2, 1");
}

TEST(ModuleLoader, ReportsFileNameAndExports) {
  Loaded a("Versioned.dll");
  EXPECT_EQ(ModuleFileName(a.handle), std::string(kModuleDir) + "/Versioned.dll");
  auto answer = reinterpret_cast<int (*)()>(FindExport(a.handle, "ZxVersionModuleAnswer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(FindExport(a.handle, "NoSuchExport"), nullptr);
  EXPECT_EQ(LoadModule((std::string(kModuleDir) + "/missing.dll").c_str()), nullptr);
  EXPECT_EQ(LoadModule(""), nullptr);
}

}  // namespace
}  // namespace zantrix::platform
