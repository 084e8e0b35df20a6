// The Home tab on a whole start-up with fixture card managers: its tree and data bytes, the
// information pages it shows, its commands forwarded to every device page, and the stages
// that create and take down the pages.
#include "devicepage/home_page.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QMetaObject>
#include <QTreeWidgetItem>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "app/main_dialog.h"
#include "devicepage/device_page.h"
#include "devicepage/gui_thread_call.h"
#include "extensions/extension_registry.h"
#include "fixtures/recorder.h"
#include "hwid/sysfs_tree.h"
#include "support/scripted_prompts.h"
#include "support/temp_dir.h"
#include "ui/page_tab_control.h"
#include "ui/page_tree.h"
#include "ui/pages/components_page.h"
#include "ui/pages/empty_page.h"
#include "ui/pages/log_options_page.h"
#include "ui/pages/pci_devices_page.h"
#include "ui/toolbar.h"

namespace zantrix::app {
namespace {

namespace recorder = test::recorder;
using devicepage::HomePage;

// Capture (MgrA.dll) and Tuner (MgrB.dll), one board each.
constexpr const char* kModelFile = R"(<ModelData>
  <Chips><Chip VendorID="1131"><Dev ID="7160"/></Chip></Chips>
  <Models>
    <Model Name="Beta" Category="Tuner" DefModelID="20" CapAudioModelID="2"><Chips><V SubSystemID="33330001"/></Chips></Model>
    <Model Name="Alpha" Category="Capture" DefModelID="1F8" CapAudioModelID="1"><Chips><V SubSystemID="22220001"/></Chips></Model>
  </Models>
  <Categorys>
    <Category Name="Tuner"><API Ver="5"><DefaultCardManager Name="MgrB.dll"/></API></Category>
    <Category Name="Capture"><API Ver="5"><DefaultCardManager Name="MgrA.dll"/></API></Category>
  </Categorys>
</ModelData>)";

// Tab 1: CardMgrPlain (no media, so no filters) with the plug-in; tab 2: CardMgrA with two
// filters and the plug-in; tab 3: CardMgrB from a built-in entry, after the home tree's
// entries were made.
class HomePageTest : public ::testing::Test {
 protected:
  // The recorder is reached through free functions and is not a member of the fixture, so it is
  // reset here to keep calls from an earlier test out of this one.
  HomePageTest() : registry(exe.path() + "/") {
    environment.executableFolder = exe.path() + "/";
    environment.prompts = &prompts;
    environment.sysfsRoot = tree.root();
    recorder::Reset();
  }
  // The target name is relative to the program folder, for example "CardManagers/MgrA.dll". A
  // failed ASSERT_TRUE returns from this helper only: the failure is recorded, but Layout carries
  // on with its next step.
  void Copy(const char* fixture, const std::string& as) {
    ASSERT_TRUE(test::CopyFile(std::string(ZX_FIXTURE_DIR) + "/" + fixture + ".dll", exe.File(as)));
  }
  // Has to run before Start, which reads what is laid out here. The model file goes to the working
  // folder, the modules to the program folder. Subsystem 0x2222 matches Alpha, whose category
  // Capture names MgrA.dll, so FixCardPlain gets tab 1; 0x3333 leads through Beta and Tuner to
  // MgrB.dll, so FixCardA gets tab 2. No model names MgrKolbe.dll; its page comes last.
  void Layout() {
    work.Write("ModelsNew.xml", kModelFile);
    tree.Add({"0000:01:00.0", 0x1131, 0x7160, 0x0001, 0x2222, 1, "zxcap"});
    tree.Add({"0000:02:00.0", 0x1131, 0x7160, 0x0001, 0x3333, 1, "zxcap"});
    Copy("FixCardPlain", "CardManagers/MgrA.dll");
    Copy("FixCardA", "CardManagers/MgrB.dll");
    Copy("FixCardB", "CardManagers/MgrKolbe.dll");
    Copy("FixFilter", "Filters/FixFilter.dll");
    Copy("FixFilterB", "Filters/FixFilterB.dll");
    Copy("FixPlugIn", "Plug-Ins/FixPlugIn.dll");
  }
  // Create comes before Initialise, and the tests look at pages only after both. Without a Layout
  // before it, the start-up yields the home page alone.
  void Start() {
    dialog = std::make_unique<MainDialog>(environment, registry);
    dialog->Create();
    dialog->Initialise();
  }
  HomePage* Home() const { return dialog->homePage(); }
  QWidget* Info(int id) const { return dialog->InformationPage(id); }
  // The information pages shown now, by dialog id.
  std::vector<int> ShownInfoPages() const {
    // isHidden() tells whether the page itself was hidden, not whether it can be seen on screen,
    // so the answer does not depend on the dialog being visible. The result is in id order, not in
    // the order of creation.
    std::vector<int> shown;
    for (int id : {3000, 3001, 3002, 3003})
      if (Info(id) && !Info(id)->isHidden()) shown.push_back(id);
    return shown;
  }
  // Gives null when entry i holds no device page; with Layout the device pages are entries 1 to 3.
  devicepage::DevicePage* Device(int i) const { return dynamic_cast<devicepage::DevicePage*>(dialog->pageObject(i)); }
  // The card managers' calls of one kind, in order: "FixCardPlain.Halt", ...
  static std::vector<std::string> CardCalls(const std::string& call) {
    // Keeps names that start with "FixCard" and end in a dot plus the call. For
    // "FixCardPlain.Halt" and "Halt" the comparison starts at 17 - 4 - 1 = 12, the dot, so a
    // longer method name that merely ends in "Halt" does not match. The size check comes first
    // because the unsigned subtraction would wrap for a shorter name.
    std::vector<std::string> out;
    for (const std::string& name : recorder::Calls())
      if (name.rfind("FixCard", 0) == 0 && name.size() > call.size() &&
          name.compare(name.size() - call.size() - 1, std::string::npos, "." + call) == 0)
        out.push_back(name);
    return out;
  }

  // The order of the members matters: the folders come first because the tree, the working folder
  // and the registry are built from their paths. The dialog comes last and is therefore destroyed
  // first, while the registry, environment and prompts it was given still exist.
  test::TempDir exe;
  test::TempDir work;
  test::ScopedWorkingFolder workFolder{work.path()};
  test::SysfsTree tree{exe.path() + "/sys"};
  test::ScriptedPrompts prompts;
  AppEnvironment environment;
  extensions::ExtensionRegistry registry;
  std::unique_ptr<MainDialog> dialog;
};

// "text b0,b1,b2,b3", two blanks of indent per level.
void Walk(QTreeWidgetItem* item, int depth, std::vector<std::string>& out) {
  // Four bytes packed with the lowest first: 0x00FF0103 prints as "3,1,255,0". In the entries
  // below "LogOptions" the second byte numbers the page from 0 and the third the component, with
  // 255 for the page's own entry. The unsigned cast makes the shift by 24 bring in zeros.
  const uint32_t data = static_cast<uint32_t>(ui::PageTree::DataOf(item));
  out.push_back(std::string(2 * depth, ' ') + item->text(0).toStdString() + " " + std::to_string(data & 0xFF) + "," +
                std::to_string(data >> 8 & 0xFF) + "," + std::to_string(data >> 16 & 0xFF) + "," +
                std::to_string(data >> 24));
  for (int i = 0; i < item->childCount(); ++i) Walk(item->child(i), depth + 1, out);
}

// Parents come before their children, in tree order, so the flat list fixes both the nesting and
// the order.
std::vector<std::string> TreeLines(const QTreeWidget* tree) {
  std::vector<std::string> out;
  for (int i = 0; i < tree->topLevelItemCount(); ++i) Walk(tree->topLevelItem(i), 0, out);
  return out;
}

// Four entries are the home page and three device pages. The home page has to be the same object
// as view and as page object, since both lookups are compared with it.
TEST_F(HomePageTest, HomeIsTabAndEntryZeroAndItsTreeListsEachModelSelectedPageWithItsComponents) {
  Layout();
  Start();
  ASSERT_NE(Home(), nullptr);
  EXPECT_EQ(dialog->pageView(0), Home());
  EXPECT_EQ(dialog->pageObject(0), Home());
  ASSERT_EQ(dialog->pageCount(), 4);
  ui::PageTabControl* tabs = dialog->tabControl();
  ASSERT_EQ(tabs->count(), 4);
  const char* names[] = {"Home", "CardMgrPlain", "CardMgrA", "CardMgrB"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(tabs->TabText(i), names[i]) << i;

  ui::PageTree* tree = Home()->treeView();
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->parentWidget(), dialog.get());
  EXPECT_EQ(tree->geometry(), tabs->DisplayAreaIn(dialog.get()));
  // The card manager twice, as the page's entry and as component 0; the built-in page of
  // tab 3 came after the entries were made and has none.
  EXPECT_THAT(TreeLines(tree),
              ::testing::ElementsAre("Dlls 0,0,0,0", "Models 1,0,0,0", "LogOptions 2,0,0,0", "  CardMgrPlain 3,0,255,0",
                                     "    CardMgrPlain 3,0,0,0", "    PlugInA 3,0,1,0", "  CardMgrA 3,1,255,0",
                                     "    CardMgrA 3,1,0,0", "    FilterA 3,1,1,0", "    FilterB 3,1,2,0",
                                     "    PlugInA 3,1,3,0"));
  EXPECT_EQ(Device(3)->components().componentCount(), 3) << "the built-in page has its components all the same";
}

TEST_F(HomePageTest, InformationPagesAreMadeInOrderPlacedInThePageAreaAndShownOneAtATime) {
  Layout();
  Start();
  std::vector<std::string> order;
  // Qt appends a new child to its parent's list, so this list shows the order in which the pages
  // were made. 3003 comes before 3002, unlike the order of their ids.
  for (QObject* child : dialog->children())
    if (child->objectName().startsWith("page3")) order.push_back(child->objectName().toStdString());
  EXPECT_EQ(order, (std::vector<std::string>{"page3000", "page3001", "page3003", "page3002"}));
  QRect area;
  dialog->GetPageArea(&area);
  for (int id : {3000, 3001, 3002, 3003}) {
    ASSERT_NE(Info(id), nullptr) << id;
    EXPECT_EQ(Info(id)->geometry(), area) << id;
  }
  EXPECT_EQ(dialog->pciDevicesPage()->list()->topLevelItemCount(), 2);
  // The model file has "1F8"; the list shows the number in lower-case hex.
  EXPECT_EQ(dialog->pciDevicesPage()->list()->topLevelItem(0)->text(2), "1f8");
  // One row per module: three card managers, two filters and one plug-in, though the plug-in
  // serves all three pages.
  EXPECT_EQ(dialog->componentsPage()->list()->topLevelItemCount(), 6);

  // Stage 23 showed the home page: the first Show selected "Dlls".
  ui::PageTree* tree = Home()->treeView();
  EXPECT_FALSE(tree->isHidden());
  ASSERT_NE(tree->SelectedItem(), nullptr);
  EXPECT_EQ(tree->SelectedItem()->text(0), "Dlls");
  EXPECT_EQ(ShownInfoPages(), std::vector<int>{3000});

  QTreeWidgetItem* logOptions = tree->topLevelItem(2);
  struct Step {
    QTreeWidgetItem* item;
    int shown;
  } steps[] = {
      {tree->topLevelItem(1), 3001},          {logOptions, 3002},
      {logOptions->child(1), 3003},            // a device page's entry
      {logOptions->child(1)->child(2), 3003},  // a component's entry
      {tree->topLevelItem(0), 3000},
  };
  // Comparing with a list of exactly one id also proves that the page shown before was hidden. The
  // steps include a move between two entries that share page 3003, which has to stay shown.
  for (const Step& s : steps) {
    EXPECT_TRUE(tree->SelectItem(s.item)) << s.item->text(0).toStdString();
    EXPECT_EQ(ShownInfoPages(), std::vector<int>{s.shown}) << s.item->text(0).toStdString();
  }

  // Another tab hides the tree and every information page; back home shows the selected one.
  tree->SelectItem(logOptions);
  dialog->tabControl()->setCurrentIndex(2);
  EXPECT_TRUE(tree->isHidden());
  EXPECT_TRUE(ShownInfoPages().empty());
  dialog->tabControl()->setCurrentIndex(0);
  EXPECT_FALSE(tree->isHidden());
  // 3002 and not 3000: coming back keeps the selection, and "Dlls" is chosen only when nothing was
  // selected yet.
  EXPECT_EQ(ShownInfoPages(), std::vector<int>{3002});
}

TEST_F(HomePageTest, CaptureOnTheHomeTabDrivesEveryDevicePageInTabOrderAndTheButtonFollowsTheTab) {
  Layout();
  Start();
  ui::Toolbar* bar = dialog->MainToolbar();
  // Start-up has already made calls on the card managers; clearing leaves only those caused by the
  // click.
  recorder::Clear();
  bar->Click(2746);  // pressed on the Home tab: every page starts
  EXPECT_EQ(Home()->capturingAll(), 1);
  EXPECT_EQ(CardCalls("Run"), (std::vector<std::string>{"FixCardPlain.Run", "FixCardA.Run", "FixCardB.Run"}));
  for (int i = 1; i < 4; ++i) EXPECT_EQ(Device(i)->capturing(), 1) << i;

  dialog->tabControl()->setCurrentIndex(2);
  EXPECT_TRUE(dialog->IsCaptureButtonPressed()) << "the page's own state";
  bar->Click(2746);  // stops this page only
  // The stop on tab 2 leaves the other pages and the home page's capturingAll alone, so the button
  // changes with each tab: in on tab 1, out on tab 2, in on Home.
  EXPECT_EQ(Device(2)->capturing(), 0);
  dialog->tabControl()->setCurrentIndex(1);
  EXPECT_TRUE(dialog->IsCaptureButtonPressed());
  dialog->tabControl()->setCurrentIndex(2);
  EXPECT_FALSE(dialog->IsCaptureButtonPressed());
  dialog->tabControl()->setCurrentIndex(0);
  EXPECT_TRUE(dialog->IsCaptureButtonPressed()) << "capturingAll";

  recorder::Clear();
  bar->Click(2746);  // released on the Home tab: every page stops, one after the other
  EXPECT_EQ(Home()->capturingAll(), 0);
  EXPECT_EQ(CardCalls("Halt"), (std::vector<std::string>{"FixCardPlain.Halt", "FixCardB.Halt"}))
      << "the page stopped already has nothing to halt";
  for (int i = 1; i < 4; ++i) EXPECT_EQ(Device(i)->capturing(), 0) << i;

  // Apply, "test" and Default go to every page in tab order as well.
  recorder::Clear();
  // These two go through the dialog, which hands them to the current page, and tab 0 is still
  // selected. RunTest is called on the home page directly.
  for (uint32_t command : {1002u, 1004u}) dialog->OnCommand(command);
  Home()->RunTest();
  EXPECT_EQ(CardCalls("ApplySettings"), (std::vector<std::string>{"FixCardPlain.ApplySettings",
                                                                  "FixCardA.ApplySettings", "FixCardB.ApplySettings"}));
  EXPECT_EQ(CardCalls("RestoreDefaults"),
            (std::vector<std::string>{"FixCardPlain.RestoreDefaults", "FixCardA.RestoreDefaults",
                                      "FixCardB.RestoreDefaults"}));
  EXPECT_EQ(CardCalls("RunTest"),
            (std::vector<std::string>{"FixCardPlain.RunTest", "FixCardA.RunTest", "FixCardB.RunTest"}));
}

TEST_F(HomePageTest, ABusyPageIsSkippedSilently) {
  Layout();
  Start();
  // Page 1 has to be running first: a page that is not capturing has nothing to halt, so the hook
  // below would never run.
  Home()->Capture(1);
  // Starts at a value that Apply is not expected to return, so a hook that never ran fails the
  // check for 1.
  int32_t result = -1;
  std::vector<std::string> appliedDuringHalt;
  // While page 1 halts (its busy flag up), the home page's Apply reaches it: the worker
  // hands the call to the GUI thread, which pumps for the halt, and waits for it.
  devicepage::GuiThreadCall carrier;
  recorder::OnCall("FixCardPlain.Halt", [&](const recorder::Call&) {
    carrier.Call([&] {
      // Drops the calls made up to and during the halt, so that the list taken after Apply holds
      // only what Apply caused.
      recorder::Clear();
      result = Home()->Apply();
      appliedDuringHalt = CardCalls("ApplySettings");
    });
  });
  // The hook fills result and appliedDuringHalt through references while this call waits for the
  // halt, so both can be read once it returns.
  EXPECT_EQ(Device(1)->Capture(2), 1);
  // The skipped page does not change the result: Apply still reports 1.
  EXPECT_EQ(result, 1);
  EXPECT_EQ(appliedDuringHalt, (std::vector<std::string>{"FixCardA.ApplySettings", "FixCardB.ApplySettings"}));
  EXPECT_TRUE(prompts.messages.empty()) << "silently";
}

TEST_F(HomePageTest, TheDestroySequenceDropsTheInformationPagesThenStopsEveryPageBeforeAnyGoes) {
  Layout();
  Start();
  // All three pages have to be capturing, otherwise Destroy would have no Halt to record for them.
  Home()->Capture(1);
  std::vector<int> destroyed;
  for (int id : {3000, 3001, 3002, 3003})
    QObject::connect(Info(id), &QObject::destroyed, [&destroyed, id] { destroyed.push_back(id); });
  size_t pagesGoneAtFirstHalt = 0;
  // Takes the count at the moment the first page halts. A value of 4 means that all information
  // pages were gone before any device page was stopped.
  recorder::OnCall("FixCardPlain.Halt", [&](const recorder::Call&) { pagesGoneAtFirstHalt = destroyed.size(); });
  recorder::Clear();
  dialog->Destroy();
  // The pages go in the order in which they were made, 3003 before 3002 again.
  EXPECT_EQ(destroyed, (std::vector<int>{3000, 3001, 3003, 3002}));
  EXPECT_EQ(pagesGoneAtFirstHalt, 4u);
  EXPECT_EQ(dialog->homePage(), nullptr);
  EXPECT_EQ(dialog->pageObject(0), nullptr);
  std::vector<std::string> haltsAndReleases;
  // Reads the full records because CardCalls drops the arguments and sees one kind of call at a
  // time. Only a Release recorded with "0" is kept, which leaves one per card manager, and a
  // single list shows that every Halt precedes the first of them.
  for (const recorder::Call& c : recorder::Records())
    if (c.name.rfind("FixCard", 0) == 0 &&
        (c.name.find(".Halt") != std::string::npos || (c.name.find(".Release") != std::string::npos && c.args == "0")))
      haltsAndReleases.push_back(c.name);
  EXPECT_EQ(haltsAndReleases,
            (std::vector<std::string>{"FixCardPlain.Halt", "FixCardA.Halt", "FixCardB.Halt", "FixCardPlain.Release",
                                      "FixCardA.Release", "FixCardB.Release"}));
}

// Layout is not called, so there are no boards, models or modules and entry 0 is the only page.
// Each command then has to get by with an empty list of device pages and still return 1 where it
// has a result.
TEST_F(HomePageTest, WithNoDevicePagesTheCommandsChangeOnlyCapturingAll) {
  Start();
  ASSERT_EQ(dialog->pageCount(), 1);
  EXPECT_EQ(dialog->currentPage(), Home());
  EXPECT_EQ(ShownInfoPages(), std::vector<int>{3000}) << "the first Show selects Dlls";
  EXPECT_EQ(TreeLines(Home()->treeView()),
            (std::vector<std::string>{"Dlls 0,0,0,0", "Models 1,0,0,0", "LogOptions 2,0,0,0"}));
  dialog->SetCaptureButtonPressed(true);
  // Mode 0 with the button in sets capturingAll to 1; further down, mode 1 with the button out
  // sets it back to 0.
  EXPECT_EQ(Home()->Capture(0), 1);
  EXPECT_EQ(Home()->capturingAll(), 1);
  EXPECT_EQ(Home()->Apply(), 1);
  Home()->RunTest();
  Home()->RestoreDefaults();
  EXPECT_EQ(Home()->OnToolbarCommand(4544), 1);
  Home()->AttachViews(1);
  dialog->SetCaptureButtonPressed(false);
  EXPECT_EQ(Home()->Capture(1), 1);
  EXPECT_EQ(Home()->capturingAll(), 0) << "taken from the button, whatever the mode";
}

}  // namespace
}  // namespace zantrix::app
