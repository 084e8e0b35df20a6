#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <pugixml.hpp>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "settings/settings_store.h"
#include "support/temp_dir.h"

extern char** environ;

namespace zantrix::settings {
namespace {

constexpr int kSettingsPerRound = 3000;

// The generation the file holds when every setting in it belongs to the same one; -1 when
// it does not parse or mixes generations.
int ConsistentGeneration(const std::string& path) {
  pugi::xml_document doc;
  if (!doc.load_file(path.c_str())) return -1;
  pugi::xml_node root = doc.document_element();
  pugi::xml_node g = root.find_child_by_attribute("Setting", "Name", "Generation");
  if (!g) return root.first_child() ? -1 : 0;  // only the empty document has no generation
  int generation = g.attribute("Data").as_int();
  int count = 0;
  for (pugi::xml_node s : root.children("Setting")) {
    std::string name = s.attribute("Name").value();
    if (name == "Generation") continue;
    std::string expected = "generation " + std::to_string(generation) + " of setting " + name.substr(1);
    if (expected != s.attribute("Data").value()) return -1;
    ++count;
  }
  return count == kSettingsPerRound ? generation : -1;
}

// Every name in folder but the settings file itself.
std::vector<std::string> OtherFiles(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.path().filename() != "Zantrix.xml") names.push_back(e.path().filename().string());
  return names;
}

// A process saving in a loop, killed with SIGKILL at random moments: the file always
// parses and holds one whole generation, the one before or the one being written. What
// the killed saves left is gone after the next save.
TEST(SettingsCrashTest, KilledWhileSavingLeavesTheOldOrTheNewSettings) {
  test::TempDir dir;
  std::string path = dir.File("Zantrix.xml");
  std::string helper = std::string(ZX_TEST_BIN_DIR) + "/zx_settings_save_loop";
  std::string count = std::to_string(kSettingsPerRound);
  std::mt19937 rng(7);
  int last = 0;
  for (int round = 0; round < 25; ++round) {
    char* argv[] = {helper.data(), path.data(), count.data(), nullptr};
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, helper.c_str(), nullptr, nullptr, argv, environ), 0);
    // Let it get through at least one save of its own, then kill it at a random moment.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ConsistentGeneration(path) <= last && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 30000));
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the helper ended by itself, status " << status;

    int generation = ConsistentGeneration(path);
    ASSERT_GT(generation, last) << "round " << round << ": the file is broken or went back";
    last = generation;
  }

  zx::SettingsStorage* store = nullptr;
  ASSERT_TRUE(OpenSettingsFile(path.c_str(), &store, util::DefaultXmlDocumentFactory(), nullptr));
  store->Release();
  EXPECT_EQ(OtherFiles(dir.path()), std::vector<std::string>{});
  EXPECT_EQ(ConsistentGeneration(path), last);
}

}  // namespace
}  // namespace zantrix::settings
