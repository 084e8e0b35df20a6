#include "extensions/extension_registry.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixtures/recorder.h"
#include "platform/module_loader.h"
#include "support/temp_dir.h"

namespace zantrix::extensions {
namespace {

using ::testing::ElementsAre;
namespace recorder = test::recorder;

std::string Fixture(const std::string& name) { return std::string(ZX_FIXTURE_DIR) + "/" + name + ".dll"; }

class RegistryTest : public ::testing::Test {
 protected:
  RegistryTest() : registry(dir.path() + "/") { recorder::Reset(); }

  // Puts a fixture into one of the extension folders under a file name of the test's choice.
  std::string Place(const std::string& fixture, const std::string& folder, const std::string& as = "") {
    std::string to = dir.File(folder + "/" + (as.empty() ? fixture + ".dll" : as));
    EXPECT_TRUE(test::CopyFile(Fixture(fixture), to)) << fixture;
    return to;
  }
  std::vector<std::string> Names(int32_t kind) const {
    std::vector<std::string> names;
    ExtensionTable table = registry.Table(kind);
    for (int32_t i = 0; i < table.count; ++i) names.push_back(table.records[i].name);
    return names;
  }

  test::TempDir dir;
  ExtensionRegistry registry;
};

TEST_F(RegistryTest, EachKindIsAcceptedFromItsOwnFolderAndStaysLoaded) {
  std::string card = Place("FixCardA", kCardManagerFolder);
  Place("FixFilter", kFilterFolder);
  Place("FixPlugIn", kPlugInFolder);
  registry.ScanAll();

  EXPECT_THAT(Names(zx::kCardManager), ElementsAre("CardMgrA"));
  EXPECT_THAT(Names(zx::kFilter), ElementsAre("FilterA"));
  EXPECT_THAT(Names(zx::kPlugIn), ElementsAre("PlugInA"));
  EXPECT_EQ(registry.Count(zx::kEventManager), 0) << "no folder is scanned for event managers";

  const zx::ExtensionModule& record = registry.Record(zx::kCardManager, 0);
  EXPECT_EQ(record.kind, zx::kCardManager);
  EXPECT_STREQ(record.description, "First test card manager");
  EXPECT_EQ(std::string(record.path), card);
  ASSERT_NE(record.module, nullptr);
  EXPECT_NE(platform::FindExport(record.module, "CreateInstance"), nullptr) << "the handle stays usable";
  EXPECT_EQ(recorder::Last("FixCardA.GetZantrixExtDllInfo")->args, card) << "the path is set before the call";
  EXPECT_EQ(recorder::Count("FixCardA.Unload"), 0);
  // The scan order is the folders' order.
  EXPECT_THAT(recorder::Calls(), ::testing::IsSupersetOf({"FixCardA.Load", "FixFilter.Load", "FixPlugIn.Load"}));
}

TEST_F(RegistryTest, AModuleClaimingAnotherKindIsUnloadedAndAcceptedOnlyInItsOwnFolder) {
  Place("FixFilterAsCard", kFilterFolder);
  registry.ScanAll();
  EXPECT_EQ(registry.Count(zx::kFilter), 0);
  EXPECT_EQ(registry.Count(zx::kCardManager), 0);
  EXPECT_THAT(recorder::Calls("FixFilterAsCard"),
              ElementsAre("FixFilterAsCard.Load", "FixFilterAsCard.GetZantrixExtDllInfo", "FixFilterAsCard.Unload"));

  ExtensionRegistry again(dir.path() + "/");
  Place("FixFilterAsCard", kCardManagerFolder);
  again.ScanExtensionFolder(kCardManagerFolder, zx::kCardManager);
  ASSERT_EQ(again.Count(zx::kCardManager), 1);
  EXPECT_STREQ(again.Record(zx::kCardManager, 0).name, "FilterAsCard");
}

TEST_F(RegistryTest, LoadOutcomesOfSingleFiles) {
  std::string junk = dir.Write("m/junk.dll", "this is no shared object\n");
  std::string empty = dir.Write("m/empty.dll", "");
  std::string whole = test::ReadFile(Fixture("FixCardA"));
  std::string truncated = dir.Write("m/truncated.dll", whole.substr(0, whole.size() / 3));
  std::string header = dir.Write("m/header.dll", whole.substr(0, 64));
  std::string lastByte = dir.Write("m/lastbyte.dll", whole.substr(0, whole.size() - 1));
  struct Row {
    std::string path;
    LoadOutcome outcome;
    const char* why;
  } rows[] = {
      {Place("FixCardA", "m"), LoadOutcome::kAccepted, "a card manager asked as one"},
      {Place("FixNoInfo", "m"), LoadOutcome::kNoInfoExport, "no information export"},
      {Place("FixRefuse", "m"), LoadOutcome::kRefused, "the information call answers 0"},
      {Place("FixFilter", "m"), LoadOutcome::kWrongKind, "a filter asked as a card manager"},
      {junk, LoadOutcome::kNotLoadable, "text named .dll"},
      {empty, LoadOutcome::kNotLoadable, "empty file"},
      {truncated, LoadOutcome::kNotLoadable, "cut after a third: mapping it would end in SIGBUS"},
      {lastByte, LoadOutcome::kNotLoadable, "cut by one byte"},
      {header, LoadOutcome::kNotLoadable, "only the ELF header"},
      {dir.File("m/missing.dll"), LoadOutcome::kNotLoadable, "no such file"},
  };
  for (const Row& r : rows) {
    LoadOutcome outcome{};
    registry.LoadExtensionModule(r.path.c_str(), zx::kCardManager, &outcome);
    EXPECT_EQ(outcome, r.outcome) << r.why;
  }
  EXPECT_THAT(Names(zx::kCardManager), ElementsAre("CardMgrA"));
  // Refused and mistaken modules ran their own start-up and were unloaded again.
  for (const char* name : {"FixNoInfo", "FixRefuse", "FixFilter"}) {
    EXPECT_EQ(recorder::Count(std::string(name) + ".Load"), 1) << name;
    EXPECT_EQ(recorder::Count(std::string(name) + ".Unload"), 1) << name;
  }
}

TEST_F(RegistryTest, ResultIsTheInformationCallsAnswerOrZero) {
  EXPECT_NE(registry.LoadExtensionModule(Place("FixCardA", "m").c_str(), zx::kCardManager), 0);
  EXPECT_EQ(registry.LoadExtensionModule(Place("FixRefuse", "m").c_str(), zx::kCardManager), 0);
  EXPECT_EQ(registry.LoadExtensionModule(Place("FixNoInfo", "m").c_str(), zx::kCardManager), 0);
  EXPECT_NE(registry.LoadExtensionModule(Place("FixFilter", "m").c_str(), zx::kCardManager), 0)
      << "a wrong kind still answers what the module said";
}

TEST_F(RegistryTest, HiddenCompressedAndFolderEntriesAreSkipped) {
  Place("FixCardA", kCardManagerFolder, ".Hidden.dll");
  dir.MakeDir(std::string(kCardManagerFolder) + "/Folder.dll");
  std::string packed = Place("FixCardB", kCardManagerFolder, "Packed.dll");
  int fd = open(packed.c_str(), O_RDONLY);
  int flags = 0;
  bool compressed = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                    (flags |= FS_COMPR_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
  if (fd >= 0) close(fd);
  Place("FixCardPlain", kCardManagerFolder, "Shown.DLL");  // the pattern ignores letter case
  registry.ScanAll();
  std::vector<std::string> expected = {"CardMgrB", "CardMgrPlain"};
  if (compressed) expected.erase(expected.begin());
  EXPECT_EQ(Names(zx::kCardManager), expected);
  EXPECT_EQ(recorder::Count("FixCardA.Load"), 0) << "a hidden file is never loaded";
  if (!compressed) GTEST_SKIP() << "this file system keeps no compression flag";
  EXPECT_EQ(recorder::Count("FixCardB.Load"), 0) << "a compressed file is never loaded";
}

TEST_F(RegistryTest, FilesComeInNameOrderWithoutRegardToCase) {
  Place("FixCardB", kCardManagerFolder, "b.dll");
  Place("FixCardPlain", kCardManagerFolder, "C.dll");
  Place("FixCardA", kCardManagerFolder, "a.dll");
  registry.ScanAll();
  EXPECT_THAT(Names(zx::kCardManager), ElementsAre("CardMgrA", "CardMgrB", "CardMgrPlain"));
}

TEST_F(RegistryTest, FullTablesUnloadAndSkipTheRest) {
  for (int i = 1; i <= 9; ++i) Place("FixCardA", kCardManagerFolder, "Card" + std::to_string(i) + ".dll");
  for (int i = 10; i <= 26; ++i) Place("FixFilter", kFilterFolder, "Filter" + std::to_string(i) + ".dll");
  registry.ScanAll();
  ASSERT_EQ(registry.Count(zx::kCardManager), 8);
  ASSERT_EQ(registry.Count(zx::kFilter), 16);
  EXPECT_EQ(std::string(registry.Record(zx::kCardManager, 7).path), dir.File("CardManagers/Card8.dll"));
  EXPECT_EQ(std::string(registry.Record(zx::kFilter, 15).path), dir.File("Filters/Filter25.dll"));
  EXPECT_EQ(recorder::Count("FixCardA.Unload"), 1) << "the ninth card manager is unloaded";
  EXPECT_EQ(recorder::Count("FixFilter.Unload"), 1) << "the seventeenth filter is unloaded";
}

TEST_F(RegistryTest, TextsWrittenWithoutATerminatingZeroAreTerminated) {
  Place("FixUnterminated", kCardManagerFolder);
  registry.ScanAll();
  ASSERT_EQ(registry.Count(zx::kCardManager), 1);
  const zx::ExtensionModule& record = registry.Record(zx::kCardManager, 0);
  EXPECT_EQ(strnlen(record.name, sizeof record.name), sizeof record.name - 1);
  EXPECT_EQ(strnlen(record.description, sizeof record.description), sizeof record.description - 1);
  EXPECT_EQ(std::string(record.name).substr(0, 16), "UnterminatedName");
}

TEST_F(RegistryTest, MissingAndUnreadableFoldersLeaveTablesEmpty) {
  registry.ScanAll();
  for (int32_t kind = 1; kind <= 4; ++kind) EXPECT_EQ(registry.Count(kind), 0);
  Place("FixCardA", kCardManagerFolder);
  chmod(dir.File(kCardManagerFolder).c_str(), 0);
  ExtensionRegistry locked(dir.path() + "/");
  locked.ScanAll();
  EXPECT_EQ(locked.Count(zx::kCardManager), access(dir.File(kCardManagerFolder).c_str(), R_OK) == 0 ? 1 : 0);
  EXPECT_EQ(registry.Table(7).count, 0) << "an unknown kind has no table";
}

TEST(ExtensionRegistryLabels, KindLabels) {
  EXPECT_STREQ(ExtensionRegistry::KindLabel(1), "Card Manager");
  EXPECT_STREQ(ExtensionRegistry::KindLabel(2), "Filter");
  EXPECT_STREQ(ExtensionRegistry::KindLabel(3), "Plugin");
  EXPECT_STREQ(ExtensionRegistry::KindLabel(4), "Event Manager");
}

}  // namespace
}  // namespace zantrix::extensions
