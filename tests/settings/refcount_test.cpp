#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "settings/settings_store.h"
#include "support/scripted_prompts.h"
#include "support/temp_dir.h"

namespace zantrix::settings {
namespace {

// References are added and dropped on any thread; the count stays exact, and the store
// that drops to zero on some thread saves once.
TEST(SettingsRefCountTest, AddRefAndReleaseFromManyThreads) {
  test::TempDir dir;
  test::ScriptedPrompts prompts;
  zx::SettingsStorage* file = nullptr;
  ASSERT_TRUE(OpenSettingsFile(dir.File("s.xml").c_str(), &file, util::DefaultXmlDocumentFactory(), &prompts));
  zx::SettingsStorage* section = nullptr;
  ASSERT_EQ(file->CreateSection("S", &section), zx::S_OK);

  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        file->AddRef();
        section->AddRef();
        section->Release();
        file->Release();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(file->AddRef(), 3u);  // ours, the section's and this one
  EXPECT_EQ(file->Release(), 2u);
  EXPECT_EQ(section->AddRef(), 2u);
  EXPECT_EQ(section->Release(), 1u);

  // The last two references go on two threads at once.
  std::thread a([&] { file->Release(); });
  std::thread b([&] { section->Release(); });
  a.join();
  b.join();
  EXPECT_TRUE(prompts.messages.empty());
  EXPECT_NE(test::ReadFile(dir.File("s.xml")).find("Settings"), std::string::npos);
}

}  // namespace
}  // namespace zantrix::settings
