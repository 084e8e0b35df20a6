// The device pages the main window makes at start: one per selected card-manager entry, then
// the built-in entries; deleted again in the destroy sequence.
#include "app/startup_pages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/main_dialog.h"
#include "devicepage/device_page.h"
#include "extensions/extension_registry.h"
#include "fixtures/recorder.h"
#include "hwid/sysfs_tree.h"
#include "support/scripted_prompts.h"
#include "support/temp_dir.h"
#include "ui/page_tab_control.h"
#include "ui/page_tree.h"
#include "ui/toolbar.h"

namespace zantrix::app {
namespace {

namespace recorder = test::recorder;

// Builds each expected entry by hand and compares it with the built-in one as raw bytes, so a
// stray DLL record or leftover character fails as surely as a wrong name. The rows stand in the
// order of the table, and that order also decides the order of the built-in pages checked further
// down.
TEST(BuiltInEntries, TheFourEntriesWithOneSummaryEachAndNothingElse) {
  struct Row {
    const char* cardManager;
    uint32_t flags;
    const char* dll;
    int32_t defModel, capAudioModel;
  } rows[] = {
      {"MgrRundel1CM.dll", 27, "Rundel1.dll", 504, 0},
      {"MgrRundel4CM.dll", 24, "Rundel4.dll", 385, 0},
      {"MgrKolbe.dll", 24, "LnkKolbe.dll", 4095, 1},
      {"MgrKolbeQC.dll", 24, "LnkKolbe.dll", 4095, 2},
  };
  const BuiltInEntry* entries = BuiltInEntries();
  // The loop runs to kBuiltInEntryCount but reads rows by the same index, so a change of that
  // constant needs a matching change of rows.
  for (int i = 0; i < kBuiltInEntryCount; ++i) {
    const Row& r = rows[i];
    const hwid::CardManagerEntry& e = entries[i].entry;
    hwid::CardManagerEntry expected;
    // Has to come before the fields are set: memcmp below also reads padding, the unused DLL
    // records and the characters behind each terminating zero, which strcpy leaves alone.
    std::memset(&expected, 0, sizeof expected);
    std::strcpy(expected.Name, r.cardManager);
    expected.DllCount = 1;
    expected.Dlls[0].Flags = r.flags;
    std::strcpy(expected.Dlls[0].DllName, r.dll);
    EXPECT_EQ(std::memcmp(&e, &expected, sizeof e), 0) << r.cardManager << ": every other byte is zero";
    EXPECT_EQ(entries[i].summary.DefModelID, r.defModel);
    EXPECT_EQ(entries[i].summary.CapAudioModelID, r.capAudioModel);
  }
}

// Two chips' boards in two categories: Alpha (Capture, served by MgrA.dll) and Beta (Tuner,
// MgrB.dll). Model order is by name, entry order by category.
constexpr const char* kModelFile = R"(<ModelData>
  <Chips><Chip VendorID="1131"><Dev ID="7160"/></Chip></Chips>
  <Models>
    <Model Name="Beta" Category="Tuner" DefModelID="20" CapAudioModelID="2"><Chips><V SubSystemID="33330001"/></Chips></Model>
    <Model Name="Alpha" Category="Capture" DefModelID="10" CapAudioModelID="1"><Chips><V SubSystemID="22220001"/></Chips></Model>
  </Models>
  <Categorys>
    <Category Name="Tuner"><API Ver="5"><DefaultCardManager Name="MgrB.dll"/></API></Category>
    <Category Name="Capture"><API Ver="5"><DefaultCardManager Name="MgrA.dll"/></API></Category>
  </Categorys>
</ModelData>)";

// Gives each test its own program folder, working folder, device tree and prompts, so that what is
// installed and which boards are present is just what the test sets up. Card managers and boards
// have to be in place before Initialise, which makes the pages.
class StartupPagesTest : public ::testing::Test {
 protected:
  // The registry and the environment get the same folder with the same trailing slash, so both
  // look for card managers in one place.
  StartupPagesTest() : registry(exe.path() + "/") {
    environment.executableFolder = exe.path() + "/";
    environment.prompts = &prompts;
    environment.sysfsRoot = tree.root();
    recorder::Reset();
  }
  // The target name decides which entry finds the DLL, while the fixture name is what the recorder
  // and the tab text show. The ASSERT leaves only this helper, so a failed copy is reported but
  // the test runs on.
  void CardManager(const char* fixture, const std::string& as) {
    ASSERT_TRUE(test::CopyFile(std::string(ZX_FIXTURE_DIR) + "/" + fixture + ".dll", exe.File("CardManagers/" + as)));
  }
  // The last two IDs of a board, put together high part first, match a model's SubSystemID: 0x2222
  // and 0x0001 give 22220001, which is Alpha, and 0x3333 and 0x0001 give 33330001, which is Beta.
  void TwoBoards() {
    work.Write("ModelsNew.xml", kModelFile);
    tree.Add({"0000:01:00.0", 0x1131, 0x7160, 0x0001, 0x2222, 1, "zxcap"});
    tree.Add({"0000:02:00.0", 0x1131, 0x7160, 0x0001, 0x3333, 1, "zxcap"});
  }
  // Null for an empty entry as well as for a page of another type, so callers check the result
  // before they use it.
  devicepage::DevicePage* Page(const MainDialog& dialog, int i) {
    return dynamic_cast<devicepage::DevicePage*>(dialog.pageObject(i));
  }
  // The models argument of each card manager Init, in call order.
  static std::vector<std::string> InitModels() {
    // Keeps only what follows "models=", since the arguments before it are of no interest here.
    // The IDs in the model file are hexadecimal and recorded in decimal: DefModelID 10 and 20 with
    // CapAudioModelID 1 and 2 come out as "models=16:1,32:2".
    std::vector<std::string> out;
    for (const recorder::Call& c : recorder::Records())
      if (c.name.size() > 5 && c.name.compare(c.name.size() - 5, 5, ".Init") == 0 &&
          c.args.find("models=") != std::string::npos)
        out.push_back(c.name + " " + c.args.substr(c.args.find("models=")));
    return out;
  }

  // Declared first because tree and registry are built from its path; workFolder depends on work
  // in the same way. Reordering these members would read a path before it exists.
  test::TempDir exe;
  test::TempDir work;
  test::ScopedWorkingFolder workFolder{work.path()};
  test::SysfsTree tree{exe.path() + "/sys"};
  test::ScriptedPrompts prompts;
  AppEnvironment environment;
  extensions::ExtensionRegistry registry;
};

TEST_F(StartupPagesTest, SelectedEntriesThenBuiltInOnesEachTabItsEntryEachTreeOverTheDisplayArea) {
  TwoBoards();
  CardManager("FixCardA", "MgrA.dll");
  CardManager("FixCardB", "MgrB.dll");
  CardManager("FixCardPlain", "mgrkolbe.DLL");  // found without regard to letter case
  MainDialog dialog(environment, registry);
  dialog.Create();
  dialog.Initialise();
  // The streamed text is evaluated only when the check fails, so messages[0] is not read from an
  // empty list.
  EXPECT_TRUE(prompts.messages.empty()) << prompts.messages[0].text;

  // Home, the two selected card managers and MgrKolbe.dll. The other three built-in entries have
  // no DLL installed, and they add neither a page nor a message.
  ASSERT_EQ(dialog.pageCount(), 4);
  EXPECT_EQ(dialog.pageObject(0), dialog.homePage()) << "entry 0 is the home page";
  ui::PageTabControl* tabs = dialog.tabControl();
  ASSERT_EQ(tabs->count(), 4);
  const char* names[] = {"Home", "CardMgrA", "CardMgrB", "CardMgrPlain"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(tabs->TabText(i), names[i]) << "tab " << i << " is entry " << i;
  for (int i = 1; i < 4; ++i) {
    devicepage::DevicePage* page = Page(dialog, i);
    ASSERT_NE(page, nullptr) << i;
    EXPECT_EQ(dialog.pageView(i), page->view());
    ASSERT_NE(page->treeView(), nullptr);
    EXPECT_EQ(page->treeView()->parentWidget(), &dialog);
    // The tree is a child of the dialog, so the display area has to be asked for in the dialog's
    // coordinates for the two rectangles to compare.
    EXPECT_EQ(page->treeView()->geometry(), tabs->DisplayAreaIn(&dialog)) << "exactly over the display area";
    EXPECT_TRUE(page->treeView()->isHidden()) << "no page is shown before its tab is picked";
  }
  // Every model-selected page gets both summaries, in model order (Alpha, Beta); the
  // built-in one gets its own.
  EXPECT_THAT(InitModels(), ::testing::ElementsAre("FixCardA.Init models=16:1,32:2", "FixCardB.Init models=16:1,32:2",
                                                   "FixCardPlain.Init models=4095:1"));

  tabs->setCurrentIndex(2);
  EXPECT_EQ(dialog.currentPage(), dialog.pageView(2));
  // isHidden looks at the tree's own state, so the check does not depend on the dialog being on
  // screen.
  EXPECT_FALSE(Page(dialog, 2)->treeView()->isHidden());
}

TEST_F(StartupPagesTest, ModelsNotReadyWarnsAndBuiltInEntriesAreStillTried) {
  CardManager("FixCardA", "MgrKolbe.dll");
  CardManager("FixCardB", "MgrKolbeQC.dll");
  CardManager("FixCardPlain", "MgrA.dll");  // no model file: nothing selects it
  MainDialog dialog(environment, registry);
  dialog.Create();
  dialog.Initialise();
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].text, kModelsNotReadyText);
  EXPECT_EQ(prompts.messages[0].caption, "Warning");
  ASSERT_EQ(dialog.pageCount(), 3) << "both Kolbe entries yield pages";
  EXPECT_EQ(dialog.tabControl()->TabText(1), "CardMgrA");
  EXPECT_EQ(dialog.tabControl()->TabText(2), "CardMgrB");
  EXPECT_THAT(InitModels(), ::testing::ElementsAre("FixCardA.Init models=4095:1", "FixCardB.Init models=4095:2"));
  // Stronger than a missing page: the DLL lies in the folder, yet no instance of it was ever asked
  // for.
  EXPECT_EQ(recorder::Count("FixCardPlain.CreateInstance"), 0);
}

TEST_F(StartupPagesTest, ACardManagerSelectedAndBuiltInGetsTwoPagesAndAMissingOneNone) {
  TwoBoards();  // MgrB.dll is selected but not installed: its Setup fails, no tab is left
  CardManager("FixCardA", "MgrKolbe.dll");
  // Overwrites the file TwoBoards wrote, so it must follow that call. The 8 is the length of
  // "MgrA.dll"; afterwards the Capture category names MgrKolbe.dll, which is a built-in entry too,
  // and the same DLL is reached by both ways.
  work.Write("ModelsNew.xml",
             std::string(kModelFile).replace(std::string(kModelFile).find("MgrA.dll"), 8, "MgrKolbe.dll"));
  MainDialog dialog(environment, registry);
  dialog.Create();
  dialog.Initialise();
  ASSERT_EQ(dialog.pageCount(), 3);
  ASSERT_EQ(dialog.tabControl()->count(), 3) << "a failed set-up leaves no tab";
  // The same DLL is initialised twice, first with the summaries of both boards as a selected
  // entry, then with the built-in entry's own summary.
  EXPECT_THAT(InitModels(), ::testing::ElementsAre("FixCardA.Init models=16:1,32:2", "FixCardA.Init models=4095:1"));
  EXPECT_NE(Page(dialog, 1), Page(dialog, 2));

  // Destroy: capture stopped on each, then the pages go in ascending order, the view window
  // after them.
  void* first = Page(dialog, 1)->components().cardManager();
  // Both addresses are taken while the pages still exist; after Destroy they are only compared,
  // not followed.
  void* second = Page(dialog, 2)->components().cardManager();
  ASSERT_NE(dialog.ViewWindow(), nullptr);
  // Drops the calls made during the start, so the releases collected below belong to the destroy
  // sequence.
  recorder::Clear();
  dialog.Destroy();
  EXPECT_EQ(dialog.pageObject(1), nullptr);
  EXPECT_EQ(dialog.pageObject(2), nullptr);
  EXPECT_EQ(dialog.ViewWindow(), nullptr);
  std::vector<void*> releasedToZero;
  // A Release recorded with 0 is the one that ended the object, so each card manager is listed
  // once, in the order in which they went.
  for (const recorder::Call& c : recorder::Records())
    if (c.name == "FixCardA.Release" && c.args == "0") releasedToZero.push_back(c.object);
  EXPECT_EQ(releasedToZero, (std::vector<void*>{first, second})) << "entry 1's card manager goes first";
  EXPECT_EQ(recorder::LiveObjects(), 0);
}

}  // namespace
}  // namespace zantrix::app
