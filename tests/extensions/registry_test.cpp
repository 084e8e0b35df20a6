#include "extensions/extension_registry.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <link.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/recorder.h"
#include "guard/call_record.h"
#include "guard/watchdog.h"
#include "platform/module_loader.h"
#include "support/as_nobody.h"
#include "support/scoped_inode_flag.h"
#include "support/temp_dir.h"

namespace zantrix::extensions {
namespace {

using ::testing::ElementsAre;
namespace recorder = test::recorder;

std::string Fixture(const std::string& name) { return std::string(ZX_FIXTURE_DIR) + "/" + name + ".dll"; }

class RegistryTest : public ::testing::Test {
 protected:
  // The recorder outlives a single test, so calls left by an earlier one would spoil the counts
  // and exact call lists below.
  RegistryTest() : registry(dir.path() + "/") { recorder::Reset(); }

  // Puts a fixture into one of the extension folders under a file name of the test's choice.
  std::string Place(const std::string& fixture, const std::string& folder, const std::string& as = "") {
    std::string to = dir.File(folder + "/" + (as.empty() ? fixture + ".dll" : as));
    // A fatal check cannot be used in a function that returns a value, so a failed copy is
    // reported and the test goes on with the path.
    EXPECT_TRUE(test::CopyFile(Fixture(fixture), to)) << fixture;
    return to;
  }
  // Keeps the table's own order, so comparing the result with ElementsAre checks the order of
  // acceptance as well as the names.
  std::vector<std::string> Names(int32_t kind) const {
    std::vector<std::string> names;
    ExtensionTable table = registry.Table(kind);
    for (int32_t i = 0; i < table.count; ++i) names.push_back(table.records[i].name);
    return names;
  }

  // Must stay declared before registry: members are built in this order and the registry's
  // argument reads dir.path(). Destruction runs the other way, so the registry goes before its
  // folder.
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
  std::vector<std::string> loads;
  // The recorder also holds the information calls, so only the load entries are picked out before
  // the order is compared.
  for (const std::string& call : recorder::Calls())
    if (call.ends_with(".Load")) loads.push_back(call);
  EXPECT_THAT(loads, ElementsAre("FixCardA.Load", "FixFilter.Load", "FixPlugIn.Load"));
}

TEST_F(RegistryTest, AModuleClaimingAnotherKindIsLeftUnusedAndAcceptedOnlyInItsOwnFolder) {
  Place("FixFilterAsCard", kFilterFolder);
  registry.ScanAll();
  EXPECT_EQ(registry.Count(zx::kFilter), 0);
  EXPECT_EQ(registry.Count(zx::kCardManager), 0);
  // The list is exact: the kind is known only once the information call has answered, so that call
  // must appear, and an unload entry would fail the comparison.
  EXPECT_THAT(recorder::Calls("FixFilterAsCard"),
              ElementsAre("FixFilterAsCard.Load", "FixFilterAsCard.GetZantrixExtDllInfo"));

  ExtensionRegistry again(dir.path() + "/");
  Place("FixFilterAsCard", kCardManagerFolder);
  // Only this one folder is scanned, so the copy still lying in the filter folder plays no part in
  // the second registry's result.
  again.ScanExtensionFolder(kCardManagerFolder, zx::kCardManager);
  ASSERT_EQ(again.Count(zx::kCardManager), 1);
  EXPECT_STREQ(again.Record(zx::kCardManager, 0).name, "FilterAsCard");
}

// A copy of a fixture with one byte of its ELF header replaced.
std::string Patched(const test::TempDir& dir, const std::string& fixture, const std::string& as, size_t at, char byte) {
  // Everything but the one byte stays as built, including the length, so the file can only be
  // turned down for the patched field and not for being cut short.
  std::string image = test::ReadFile(Fixture(fixture));
  image[at] = byte;
  return dir.Write(as, image);
}

TEST_F(RegistryTest, LoadOutcomesOfSingleFilesSayWhy) {
  std::string junk = dir.Write("m/junk.dll", "this is no shared object\n");
  std::string empty = dir.Write("m/empty.dll", "");
  std::string whole = test::ReadFile(Fixture("FixCardA"));
  std::string truncated = dir.Write("m/truncated.dll", whole.substr(0, whole.size() / 3));
  // 64 bytes are exactly the header of a 64-bit ELF file, so everything the header points to lies
  // beyond the end.
  std::string header = dir.Write("m/header.dll", whole.substr(0, 64));
  std::string lastByte = dir.Write("m/lastbyte.dll", whole.substr(0, whole.size() - 1));
  // 20 bytes hold the 16 identification bytes and the two-byte type and machine fields, so the
  // header breaks off right after the machine.
  std::string magicOnly = dir.Write("m/magic.dll", whole.substr(0, 20));
  std::string foreign = Patched(dir, "FixCardA", "m/foreign.dll", offsetof(ElfW(Ehdr), e_machine), 0x28);
  // EI_CLASS is an index into the identification bytes that open the file, so it serves directly
  // as a file offset. The same holds for EI_VERSION below.
  std::string narrow = Patched(dir, "FixCardA", "m/narrow.dll", EI_CLASS, ELFCLASS32);
  // Complete and for this machine, but of an ELF version the loader does not know.
  std::string version = Patched(dir, "FixCardA", "m/version.dll", EI_VERSION, 0x7f);
  std::string pipe = dir.File("m/pipe.dll");
  // Nobody ever writes to this pipe, so a plain blocking open for reading would hang the test
  // instead of failing it.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  struct Row {
    std::string path;
    LoadOutcome outcome;
    const char* why;
  } rows[] = {
      {Place("FixCardA", "m"), LoadOutcome::kAccepted, "a card manager asked as one"},
      {Place("FixNoInfo", "m"), LoadOutcome::kNoInfoExport, "no information export"},
      {Place("FixRefuse", "m"), LoadOutcome::kRefused, "the information call answers 0"},
      {Place("FixFilter", "m"), LoadOutcome::kWrongKind, "a filter asked as a card manager"},
      {junk, LoadOutcome::kNotSharedObject, "text named .dll"},
      {empty, LoadOutcome::kNotSharedObject, "empty file"},
      {truncated, LoadOutcome::kCutShort, "cut after a third: mapping it would end in SIGBUS"},
      {lastByte, LoadOutcome::kCutShort, "cut by one byte"},
      {header, LoadOutcome::kCutShort, "only the ELF header"},
      {magicOnly, LoadOutcome::kCutShort, "cut inside the ELF header"},
      {foreign, LoadOutcome::kWrongMachine, "built for another machine"},
      {narrow, LoadOutcome::kWrongMachine, "a 32-bit object"},
      {version, LoadOutcome::kLoaderError, "refused by the loader itself"},
      {dir.File("m/missing.dll"), LoadOutcome::kUnreadable, "no such file"},
      {pipe, LoadOutcome::kUnreadable, "a pipe is never opened for reading, nor waited on"},
  };
  for (const Row& r : rows) {
    // A fresh value for each row keeps a call that left the outcome unset from passing on the
    // previous row's answer.
    LoadOutcome outcome{};
    registry.LoadExtensionModule(r.path.c_str(), zx::kCardManager, &outcome);
    EXPECT_EQ(outcome, r.outcome) << r.why;
  }
  // Of all the rows only the first may enter the table; the filter asked as a card manager must
  // not show up here.
  EXPECT_THAT(Names(zx::kCardManager), ElementsAre("CardMgrA"));
  // All three ran their own start-up. One without the information export is unloaded again;
  // one whose information call ran stays loaded, as the call may have left a thread running
  // in its code, and its line says so.
  struct Kept {
    const char* name;
    int unloads;
  };
  for (Kept k : {Kept{"FixNoInfo", 1}, Kept{"FixRefuse", 0}, Kept{"FixFilter", 0}}) {
    EXPECT_EQ(recorder::Count(std::string(k.name) + ".Load"), 1) << k.name;
    EXPECT_EQ(recorder::Count(std::string(k.name) + ".Unload"), k.unloads) << k.name;
  }
  for (const LoadRecord& record : registry.LoadRecords()) {
    // The flag is for modules that stay loaded without being used, so the accepted card manager is
    // expected to have it false although it stays loaded too.
    bool kept = record.outcome == LoadOutcome::kRefused || record.outcome == LoadOutcome::kWrongKind;
    EXPECT_EQ(record.keptLoaded, kept) << record.path;
    EXPECT_EQ(DescribeOutcome(record).ends_with("; it stays loaded, unused, as its information call ran"), kept)
        << DescribeOutcome(record);
  }

  // Every single load is kept, in order, with the loader's own words where it spoke.
  const std::vector<LoadRecord>& records = registry.LoadRecords();
  // One record for each call, also for files turned down before the loader saw them. The loop
  // below relies on this, as it pairs records and rows by index.
  ASSERT_EQ(records.size(), std::size(rows));
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].path, rows[i].path);
    EXPECT_EQ(records[i].kind, zx::kCardManager);
    EXPECT_EQ(records[i].outcome, rows[i].outcome) << rows[i].why;
    // Only these two outcomes carry a text. The pipe counts as unreadable, so it needs one as
    // well, while a file that is cut short or for another machine must have none.
    bool explained = rows[i].outcome == LoadOutcome::kLoaderError || rows[i].outcome == LoadOutcome::kUnreadable;
    EXPECT_EQ(records[i].loaderError.empty(), !explained) << rows[i].why << ": " << records[i].loaderError;
  }
  // Rows count from 0, so 12 is version.dll and 13 is missing.dll. A row added above them shifts
  // both numbers.
  EXPECT_THAT(records[12].loaderError, ::testing::HasSubstr("version.dll"));
  EXPECT_THAT(records[13].loaderError, ::testing::HasSubstr("No such file"));
}

TEST_F(RegistryTest, ResultIsTheInformationCallsAnswerOrZero) {
  EXPECT_NE(registry.LoadExtensionModule(Place("FixCardA", "m").c_str(), zx::kCardManager), 0);
  EXPECT_EQ(registry.LoadExtensionModule(Place("FixRefuse", "m").c_str(), zx::kCardManager), 0);
  EXPECT_EQ(registry.LoadExtensionModule(Place("FixNoInfo", "m").c_str(), zx::kCardManager), 0);
  // A non-zero result therefore does not mean the module was accepted. Whoever needs the verdict
  // has to read the outcome or the table.
  EXPECT_NE(registry.LoadExtensionModule(Place("FixFilter", "m").c_str(), zx::kCardManager), 0)
      << "a wrong kind still answers what the module said";
}

TEST_F(RegistryTest, HiddenCompressedAndFolderEntriesAreSkippedAndRecordedWithTheirReason) {
  std::string hidden = Place("FixCardA", kCardManagerFolder, ".Hidden.dll");
  std::string folder = dir.MakeDir(std::string(kCardManagerFolder) + "/Folder.dll");
  std::string packed = Place("FixCardB", kCardManagerFolder, "Packed.dll");
  // Some file systems do not keep this flag. compression.set() tells whether it took, and the
  // expectations below follow it.
  test::ScopedInodeFlag compression(packed, FS_COMPR_FL);
  std::string shown = Place("FixCardPlain", kCardManagerFolder, "Shown.DLL");  // the pattern ignores letter case
  std::string text = dir.Write(std::string(kCardManagerFolder) + "/readme.txt", "x");
  std::string pipe = dir.File(std::string(kCardManagerFolder) + "/pipe.dll");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  registry.ScanAll();

  std::vector<std::string> expected = {"CardMgrB", "CardMgrPlain"};
  // With the flag set, Packed.dll is skipped and only CardMgrPlain remains; without it the file is
  // an ordinary module and both names are expected.
  if (compression.set()) expected.erase(expected.begin());
  EXPECT_EQ(Names(zx::kCardManager), expected);
  EXPECT_EQ(recorder::Count("FixCardA.Load"), 0) << "a hidden file is never loaded";
  std::vector<std::pair<std::string, LoadOutcome>> records;
  for (const LoadRecord& r : registry.LoadRecords()) {
    EXPECT_EQ(r.kind, zx::kCardManager) << r.path;
    records.emplace_back(r.path, r.outcome);
  }
  // In listing order: upper-cased names, '.' before letters.
  EXPECT_THAT(
      records,
      ElementsAre(std::pair{hidden, LoadOutcome::kSkippedHidden}, std::pair{folder, LoadOutcome::kSkippedFolder},
                  std::pair{packed, compression.set() ? LoadOutcome::kSkippedCompressed : LoadOutcome::kAccepted},
                  std::pair{pipe, LoadOutcome::kSkippedNotRegular}, std::pair{text, LoadOutcome::kSkippedNotMatching},
                  std::pair{shown, LoadOutcome::kAccepted}));
  // The skip comes this late so that all checks that hold without the flag have already run. Only
  // the last one needs a file that is really marked.
  if (!compression.set()) GTEST_SKIP() << "this file system keeps no compression flag";
  EXPECT_EQ(recorder::Count("FixCardB.Load"), 0) << "a compressed file is never loaded";
}

TEST_F(RegistryTest, FilesComeInNameOrderWithoutRegardToCase) {
  Place("FixCardB", kCardManagerFolder, "b.dll");
  // The capital matters: by plain byte values 'C' sorts before 'a' and would give C, a, b. The
  // files are also placed in an order that differs from the expected one.
  Place("FixCardPlain", kCardManagerFolder, "C.dll");
  Place("FixCardA", kCardManagerFolder, "a.dll");
  registry.ScanAll();
  EXPECT_THAT(Names(zx::kCardManager), ElementsAre("CardMgrA", "CardMgrB", "CardMgrPlain"));
}

TEST_F(RegistryTest, FullTablesSkipTheRestAndKeepThemLoaded) {
  for (int i = 1; i <= 9; ++i) Place("FixCardA", kCardManagerFolder, "Card" + std::to_string(i) + ".dll");
  // Starting at 10 gives every number two digits, so name order equals number order; as text,
  // Filter10 would come before Filter9. Of these 17 files, 10 to 25 fill the 16 places and 26 is
  // left over.
  for (int i = 10; i <= 26; ++i) Place("FixFilter", kFilterFolder, "Filter" + std::to_string(i) + ".dll");
  registry.ScanAll();
  ASSERT_EQ(registry.Count(zx::kCardManager), 8);
  ASSERT_EQ(registry.Count(zx::kFilter), 16);
  EXPECT_EQ(std::string(registry.Record(zx::kCardManager, 7).path), dir.File("CardManagers/Card8.dll"));
  EXPECT_EQ(std::string(registry.Record(zx::kFilter, 15).path), dir.File("Filters/Filter25.dll"));
  // The copies all record under the fixture's one name, so this counts across files. Nine calls
  // for eight places show that the ninth module was still asked before it was turned away.
  EXPECT_EQ(recorder::Count("FixCardA.GetZantrixExtDllInfo"), 9);
  EXPECT_EQ(recorder::Count("FixCardA.Unload"), 0) << "the ninth card manager stays loaded, unused";
  EXPECT_EQ(recorder::Count("FixFilter.Unload"), 0) << "the seventeenth filter stays loaded, unused";
}

TEST_F(RegistryTest, TextsWrittenWithoutATerminatingZeroAreTerminated) {
  Place("FixUnterminated", kCardManagerFolder);
  registry.ScanAll();
  ASSERT_EQ(registry.Count(zx::kCardManager), 1);
  const zx::ExtensionModule& record = registry.Record(zx::kCardManager, 0);
  // The bound keeps the check inside the field if the zero is missing. A length of one less than
  // the size means the zero took only the last byte and no more text was lost than necessary.
  EXPECT_EQ(strnlen(record.name, sizeof record.name), sizeof record.name - 1);
  EXPECT_EQ(strnlen(record.description, sizeof record.description), sizeof record.description - 1);
  EXPECT_EQ(std::string(record.name).substr(0, 16), "UnterminatedName");
}

TEST_F(RegistryTest, UnterminatedTextsAreCutAtACharacterBoundary) {
  // "é" (2 bytes) repeated over 32 bytes and "€" (3 bytes) over 128: ending the texts on
  // their last byte would leave half a character behind.
  Place("FixUnterminatedUtf8", kCardManagerFolder);
  registry.ScanAll();
  ASSERT_EQ(registry.Count(zx::kCardManager), 1);
  const zx::ExtensionModule& record = registry.Record(zx::kCardManager, 0);
  std::string name, description;
  // One byte of the 32 goes to the ending zero, leaving 31: 15 characters take 30 bytes and a
  // sixteenth would need 32. For the description 127 remain: 42 characters take 126 and one more
  // would need 129.
  for (int i = 0; i < 15; ++i) name += "\xC3\xA9";
  for (int i = 0; i < 42; ++i) description += "\xE2\x82\xAC";
  EXPECT_EQ(std::string(record.name), name);
  EXPECT_EQ(std::string(record.description), description);
}

TEST_F(RegistryTest, AModuleWritingPastTheRecordOrOverTheHostsFieldsChangesNothingTheHostKeeps) {
  // 64 bytes reach the host's own locals and return address; 4 KiB reach its callers.
  std::string small = Place("FixScribble64", kCardManagerFolder, "a.dll");
  std::string large = Place("FixScribble4K", kCardManagerFolder, "b.dll");
  std::string path = Place("FixScribblePath", kCardManagerFolder, "c.dll");
  registry.ScanAll();
  ASSERT_THAT(Names(zx::kCardManager), ElementsAre("Scribble64", "Scribble4K", "ScribblePath"));
  // The recorder knows modules by fixture name, while the table lists the names they report, so
  // both sets are needed. The order here must match the scan order a, b, c.
  const char* files[] = {"FixScribble64", "FixScribble4K", "FixScribblePath"};
  std::string paths[] = {small, large, path};
  for (int32_t i = 0; i < 3; ++i) {
    const zx::ExtensionModule& record = registry.Record(zx::kCardManager, i);
    EXPECT_EQ(std::string(record.path), paths[i]) << files[i];
    // Asking the loader which file the handle belongs to proves more than a non-null check: a
    // handle overwritten by the module would not lead back to the placed file.
    EXPECT_EQ(platform::ModuleFileName(record.module), paths[i]) << files[i] << ": the handle is the host's";
    EXPECT_EQ(recorder::Last(std::string(files[i]) + ".GetZantrixExtDllInfo")->args, paths[i]);
  }
}

// The crash guard knows a module by the key it was named under before its start-up code ran:
// the same key is what its filed record gives a call and what its code is put down to, filed
// or left loaded unused, in this registry or another.
TEST_F(RegistryTest, EveryModuleKeepsTheKeyItWasLoadedUnder) {
  std::string why;
  std::unique_ptr<guard::CallRecord> calls = guard::CallRecord::Open(dir.File("calls"), why);
  ASSERT_TRUE(calls) << why;
  calls->Activate();
  std::string card = Place("FixCardA", "m");
  std::string refused = Place("FixRefuse", "m");
  std::string filter = Place("FixFilter", "m");
  ASSERT_NE(registry.LoadExtensionModule(card.c_str(), zx::kCardManager), 0);
  registry.LoadExtensionModule(refused.c_str(), zx::kCardManager);
  ExtensionRegistry other(dir.path() + "/");
  ASSERT_NE(other.LoadExtensionModule(filter.c_str(), zx::kFilter), 0);

  auto codeOf = [](const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(handle, nullptr) << path << " is no longer loaded";
    auto at = reinterpret_cast<uintptr_t>(handle ? dlsym(handle, "GetZantrixExtDllInfo") : nullptr);
    if (handle) dlclose(handle);
    return at;
  };
  const zx::ExtensionModule* cardRecord = &registry.Record(zx::kCardManager, 0);
  const zx::ExtensionModule* filterRecord = &other.Record(zx::kFilter, 0);
  guard::ModuleId cardKey = ExtensionRegistry::ModuleIdOf(cardRecord);
  guard::ModuleId filterKey = ExtensionRegistry::ModuleIdOf(filterRecord);
  guard::ModuleId refusedKey = guard::ModuleAtAddress(codeOf(refused));
  EXPECT_EQ(guard::ModuleAtAddress(codeOf(card)), cardKey);
  EXPECT_EQ(guard::ModuleAtAddress(codeOf(filter)), filterKey);
  struct Named {
    guard::ModuleId key;
    const std::string& path;
  };
  for (Named n : {Named{cardKey, card}, Named{filterKey, filter}, Named{refusedKey, refused}}) {
    EXPECT_GT(n.key, guard::kUnknownModule) << n.path;
    EXPECT_EQ(guard::NamedPath(*calls->layout(), n.key), n.path);
  }
  EXPECT_NE(cardKey, filterKey);
  EXPECT_NE(cardKey, refusedKey);

  // Records of no registry's give none.
  zx::ExtensionModule own{};
  auto gone = std::make_unique<ExtensionRegistry>(dir.path() + "/");
  ASSERT_NE(gone->LoadExtensionModule(card.c_str(), zx::kCardManager), 0);
  const zx::ExtensionModule* stale = &gone->Record(zx::kCardManager, 0);
  EXPECT_GT(ExtensionRegistry::ModuleIdOf(stale), cardKey) << "a load of its own";
  gone.reset();
  const zx::ExtensionModule* none[] = {&own, stale, nullptr};
  for (const zx::ExtensionModule* record : none) EXPECT_EQ(ExtensionRegistry::ModuleIdOf(record), 0u);
}

TEST_F(RegistryTest, MissingFoldersLeaveTablesEmpty) {
  registry.ScanAll();
  for (int32_t kind = 1; kind <= 4; ++kind) EXPECT_EQ(registry.Count(kind), 0);
  // A folder that does not exist is not a failed load, so it leaves no record either.
  EXPECT_TRUE(registry.LoadRecords().empty());
  EXPECT_EQ(registry.Table(7).count, 0) << "an unknown kind has no table";
}

TEST_F(RegistryTest, AFolderTheUserMayNotReadLeavesItsTableEmpty) {
  // Root may read a folder whatever its mode says, so the scan has to run under a user the
  // permission bits apply to.
  if (!test::CanRunAsNobody()) GTEST_SKIP() << "needs root to start a child as another user";
  // The child must be able to pass through the outer folder; otherwise both counts would be 0 and
  // the test would say nothing about the inner one.
  chmod(dir.path().c_str(), 0755);
  Place("FixCardA", kCardManagerFolder);
  Place("FixFilter", kFilterFolder);
  // Only the owner can list this folder now. The filter folder stays open as a control: its count
  // of 1 shows that the child did scan and that just the closed folder came out empty.
  chmod(dir.File(kCardManagerFolder).c_str(), 0700);
  chmod(dir.File(kFilterFolder).c_str(), 0755);
  test::NobodyDir bin;
  std::string probe = bin.Copy(ZX_REGISTRY_PROBE);
  std::string libraries = bin.FixtureLibraryPath();
  ASSERT_FALSE(probe.empty() || libraries.empty());
  test::ChildRun run = test::RunAsNobody({probe, dir.path() + "/"}, 10, {libraries});
  ASSERT_TRUE(run.exited && run.code == 0) << run.code;
  EXPECT_EQ(run.output, "0 1 0 0") << "card managers, filters, plug-ins, event managers";
}

// A plain test without the fixture class, since the labels come from a static function and need
// neither a folder nor a registry. The comparison is exact, down to "Plugin" without a hyphen.
TEST(ExtensionRegistryLabels, KindLabels) {
  EXPECT_STREQ(ExtensionRegistry::KindLabel(1), "Card Manager");
  EXPECT_STREQ(ExtensionRegistry::KindLabel(2), "Filter");
  EXPECT_STREQ(ExtensionRegistry::KindLabel(3), "Plugin");
  EXPECT_STREQ(ExtensionRegistry::KindLabel(4), "Event Manager");
}

}  // namespace
}  // namespace zantrix::extensions
