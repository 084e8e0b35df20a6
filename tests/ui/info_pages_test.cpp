// The information pages on their own: the components list, the PCI devices list, the empty
// page and the log options page, each as the main window creates it.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <string>
#include <vector>

#include "extensions/extension_registry.h"
#include "hwid/model_database.h"
#include "hwid/sysfs_tree.h"
#include "logging/log_state.h"
#include "logging/log_window_pointer.h"
#include "logging/logger.h"
#include "logging/logging_fixtures.h"
#include "support/scripted_prompts.h"
#include "support/temp_dir.h"
#include "ui/log_window.h"
#include "ui/pages/components_page.h"
#include "ui/pages/empty_page.h"
#include "ui/pages/log_options_page.h"
#include "ui/pages/pci_devices_page.h"
#include "util/xml_document.h"
#include "zantrix/ref_ptr.h"

namespace zantrix::ui {
namespace {

// Every row of a report list, its columns joined by '|'.
std::vector<std::string> Rows(const QTreeWidget* list) {
  std::vector<std::string> rows;
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    std::string row;
    // The bar goes before every column but the first, so an empty column leaves two bars side by
    // side, as in "CardMgrPlain||Card Manager".
    for (int c = 0; c < list->columnCount(); ++c) row += (c ? "|" : "") + list->topLevelItem(i)->text(c).toStdString();
    rows.push_back(row);
  }
  return rows;
}

// The header as "title:width" for each column, so one comparison checks the titles, their order
// and the widths, as in "Name:100".
std::vector<std::string> Columns(const QTreeWidget* list) {
  std::vector<std::string> columns;
  for (int c = 0; c < list->columnCount(); ++c)
    columns.push_back(list->headerItem()->text(c).toStdString() + ":" + std::to_string(list->columnWidth(c)));
  return columns;
}

// --- components ---------------------------------------------------------------------------

TEST(ComponentsPage, EveryLoadedModuleKindByKindInLoadOrderWithItsOwnVersion) {
  test::TempDir exe;
  const std::string fixtures = ZX_FIXTURE_DIR;
  // Load order is name order: a module without a version between two with one.
  ASSERT_TRUE(test::CopyFile(fixtures + "/FixCardA.dll", exe.File("CardManagers/1.dll")));
  ASSERT_TRUE(test::CopyFile(fixtures + "/FixCardPlain.dll", exe.File("CardManagers/2.dll")));
  ASSERT_TRUE(test::CopyFile(fixtures + "/FixCardB.dll", exe.File("CardManagers/3.dll")));
  // Copied before the filter on purpose of the check below: the page must order the kinds itself,
  // with filters ahead of plug-ins.
  ASSERT_TRUE(test::CopyFile(fixtures + "/FixPlugIn.dll", exe.File("Plug-Ins/p.dll")));
  ASSERT_TRUE(test::CopyFile(fixtures + "/FixFilter.dll", exe.File("Filters/f.dll")));
  // The registry takes the folder with a trailing '/', which TempDir::path() leaves off. ScanAll
  // has to run before the page is made, since the page is not refreshed afterwards.
  extensions::ExtensionRegistry registry(exe.path() + "/");
  registry.ScanAll();

  ComponentsPage page(nullptr, registry);
  EXPECT_EQ(page.objectName(), "page3000");
  EXPECT_TRUE(page.isHidden());
  EXPECT_EQ(Columns(page.list()),
            (std::vector<std::string>{"Name:100", "Version:80", "Category:80", "Description:250"}));
  // CardMgrPlain stands between two modules that have a version, so a version carried over from
  // the row before would show up here as "2, 1, 0, 7" instead of the empty column.
  EXPECT_EQ(Rows(page.list()),
            (std::vector<std::string>{
                "CardMgrA|2, 1, 0, 7|Card Manager|First test card manager",
                "CardMgrPlain||Card Manager|Card manager without a version note and without media outputs",
                "CardMgrB|3, 0, 0, 1|Card Manager|Second test card manager",
                "FilterA||Filter|Test fixture FixFilter",
                "PlugInA||Plugin|Test fixture FixPlugIn",
            }));
  EXPECT_EQ(page.list()->editTriggers(), QAbstractItemView::NoEditTriggers) << "read-only";
}

// The folder is empty, so the scan finds no module; the page must still set up its four columns
// and add no row.
TEST(ComponentsPage, WithNothingLoadedTheColumnsStandAlone) {
  test::TempDir exe;
  extensions::ExtensionRegistry registry(exe.path() + "/");
  registry.ScanAll();
  ComponentsPage page(nullptr, registry);
  EXPECT_EQ(page.list()->columnCount(), 4);
  EXPECT_EQ(page.list()->topLevelItemCount(), 0);
}

// Enter and Escape in a list inside a dialog: the components page keeps them from the
// dialog; the PCI devices page has no such rule and lets Escape close it (which shows the
// fixture would see the fault).
TEST(ComponentsPage, EnterAndEscapeInTheListNeitherCloseNorHide) {
  test::TempDir exe;
  extensions::ExtensionRegistry registry(exe.path() + "/");
  // dialogStays is the expected outcome. The last case is the control: it must close the dialog,
  // which proves that a key pressed in a list can reach the dialog at all.
  struct Case {
    const char* what;
    int key;
    bool componentsPage;
    bool dialogStays;
  } cases[] = {
      {"Escape, components", Qt::Key_Escape, true, true},
      {"Return, components", Qt::Key_Return, true, true},
      {"keypad Enter, components", Qt::Key_Enter, true, true},
      {"Escape, PCI devices", Qt::Key_Escape, false, false},
  };
  for (const Case& c : cases) {
    QDialog dialog;
    auto* ok = new QPushButton("OK", &dialog);
    // QDialog clicks its default button on Return or Enter, and that button accepts the dialog
    // here. Without a default button the two Enter cases would pass even if the page let the key
    // through.
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    // Both pages are children of the dialog on the stack, which deletes them at the end of each
    // round. The cast gives the two branches a common type.
    InfoPageFrame* page = c.componentsPage ? static_cast<InfoPageFrame*>(new ComponentsPage(&dialog, registry))
                                           : new PciDevicesPage(&dialog, nullptr);
    QTreeWidget* list =
        c.componentsPage ? static_cast<ComponentsPage*>(page)->list() : static_cast<PciDevicesPage*>(page)->list();
    dialog.show();
    page->show();
    list->setFocus();
    // A key that the list and the widgets above it leave unhandled travels up the parents to the
    // dialog, where Escape rejects it.
    QTest::keyClick(list, static_cast<Qt::Key>(c.key));
    EXPECT_EQ(dialog.isVisible(), c.dialogStays) << c.what;
    // A closed dialog hides its children too, so the page's own visibility says something only
    // while the dialog stays open.
    if (c.dialogStays) {
      EXPECT_TRUE(page->isVisible()) << c.what;
    }
  }
}

// --- PCI devices -------------------------------------------------------------------------

constexpr const char* kModelFile = R"(<ModelData>
  <Chips><Chip VendorID="1131"><Dev ID="7160"/></Chip></Chips>
  <Models>
    <Model Name="Beta" Category="Tuner" DefModelID="0" CapAudioModelID="0"><Chips><V SubSystemID="33330001"/></Chips></Model>
    <Model Name="Alpha" Category="Capture" DefModelID="01F8" CapAudioModelID="1"><Chips><V SubSystemID="22220001"/></Chips></Model>
    <Model Name="Gamma" Category="Capture" DefModelID="FFFF" CapAudioModelID="1"><Chips><V SubSystemID="44440001"/></Chips></Model>
  </Models>
  <Categorys>
    <Category Name="Tuner"><API Ver="5"><DefaultCardManager Name="MgrB.dll"/></API></Category>
    <Category Name="Capture"><API Ver="5"><DefaultCardManager Name="MgrA.dll"/></API></Category>
  </Categorys>
</ModelData>)";

TEST(PciDevicesPage, OneRowPerIdentifiedModelInNameOrderWithItsIdInLowerCaseHex) {
  test::TempDir dir;
  // The last two IDs of a device combine to the SubSystemID of the model file, the fifth field in
  // the upper half: 0x0001 and 0x2222 match "22220001", which is Alpha.
  test::SysfsTree tree(dir.path() + "/sys");
  // Two boards of Alpha, one of Beta, one of Gamma.
  tree.Add({"0000:01:00.0", 0x1131, 0x7160, 0x0001, 0x2222, 1, "zxcap"});
  tree.Add({"0000:02:00.0", 0x1131, 0x7160, 0x0001, 0x2222, 1, "zxcap"});
  tree.Add({"0000:03:00.0", 0x1131, 0x7160, 0x0001, 0x3333, 1, "zxcap"});
  tree.Add({"0000:04:00.0", 0x1131, 0x7160, 0x0001, 0x4444, 1, "zxcap"});
  const std::string file = dir.Write("ModelsNew.xml", kModelFile);
  // Takes the root of the made-up tree, so the result does not depend on the cards in the machine
  // that runs the test.
  hwid::ModelDatabase database(util::DefaultXmlDocumentFactory(), nullptr, tree.root());
  // The expected 1 is no count of models, as the file holds three. Without the models the scan
  // would have nothing to match, so the test stops here on failure.
  ASSERT_EQ(database.LoadModelFile(file.c_str()), 1);
  // Comes after loading the models and before making the page, which shows what has been
  // identified by then.
  database.ScanPciDevices(5);

  PciDevicesPage page(nullptr, &database);
  EXPECT_EQ(page.objectName(), "page3001");
  EXPECT_EQ(Columns(page.list()), (std::vector<std::string>{"Model Name:120", "Category:80", "ModelID:80"}));
  // The file lists Beta before Alpha, so name order is not simply file order. The ID is shown as a
  // number without leading zeros: "01F8" becomes 1f8 and "FFFF" becomes ffff.
  EXPECT_EQ(Rows(page.list()), (std::vector<std::string>{"Alpha|Capture|1f8", "Beta|Tuner|0", "Gamma|Capture|ffff"}))
      << "two boards of one model give one row; 0 is a single zero";
  EXPECT_EQ(page.list()->editTriggers(), QAbstractItemView::NoEditTriggers);
}

// A null database is an accepted argument, which the Escape case and the layout test also rely on:
// the page builds its three columns and leaves the list empty.
TEST(PciDevicesPage, WithoutAModelDatabaseTheListIsEmptyButHasItsColumns) {
  PciDevicesPage page(nullptr, nullptr);
  EXPECT_EQ(page.list()->columnCount(), 3);
  EXPECT_EQ(page.list()->topLevelItemCount(), 0);
}

// --- layout ------------------------------------------------------------------------------

TEST(InformationPages, ControlsLieWhereTheTemplatesPutThemInDialogUnitsOfTheirFont) {
  test::TempDir exe;
  extensions::ExtensionRegistry registry(exe.path() + "/");
  logging::LogState state;
  ComponentsPage components(nullptr, registry);
  PciDevicesPage pci(nullptr, nullptr);
  EmptyPage empty(nullptr);
  // The prompts may be null here because no button is clicked in this test.
  LogOptionsPage options(nullptr, state, nullptr);
  // Positions and sizes are in dialog units relative to the page. The last column tells which
  // controls the page keeps hidden.
  struct Row {
    InfoPageFrame* page;
    int id;
    int x, y, width, height;
    bool hidden;
  } rows[] = {
      {&components, 1008, 1, 19, 314, 102, false}, {&pci, 1007, 1, 16, 314, 105, false},
      {&empty, 1011, 30, 45, 41, 10, true},        {&empty, 1012, 30, 55, 41, 10, true},
      {&empty, 1013, 30, 66, 41, 10, true},        {&options, 1009, 44, 7, 230, 14, false},
      {&options, 1003, 278, 7, 16, 14, false},     {&options, 1010, 18, 29, 51, 10, false},
      {&options, 1015, 29, 42, 43, 10, false},     {&options, 1016, 29, 52, 33, 10, false},
      {&options, 1017, 29, 62, 29, 10, false},     {&options, 1014, 18, 81, 75, 10, true},
      {&options, 1018, 19, 99, 50, 14, false},
  };
  for (InfoPageFrame* page : {static_cast<InfoPageFrame*>(&components), static_cast<InfoPageFrame*>(&pci),
                              static_cast<InfoPageFrame*>(&empty), static_cast<InfoPageFrame*>(&options)}) {
    EXPECT_EQ(page->font().family(), "Verdana");
    // The expected pixels are worked out from the page's own font, so the check holds whatever
    // size the font's characters have on this machine.
    EXPECT_EQ(page->size(), DialogUnits(page->font()).Size(319, 123)) << page->dialogId();
    EXPECT_TRUE(page->isHidden()) << page->dialogId();
  }
  for (const Row& r : rows) {
    // Controls are found by the object name that ControlName makes of their ID. A missing one
    // stops the test before its geometry is read through a null pointer.
    auto* control = r.page->findChild<QWidget*>(ControlName(r.id));
    ASSERT_NE(control, nullptr) << r.id;
    EXPECT_EQ(control->geometry(), DialogUnits(r.page->font()).Rect(r.x, r.y, r.width, r.height)) << r.id;
    // The pages are never shown, so isVisible() would be false for all of their controls.
    // isHidden() still tells the ones hidden explicitly from those that merely wait for their
    // page.
    EXPECT_EQ(control->isHidden(), r.hidden) << r.id;
  }
}

// --- log options -------------------------------------------------------------------------

class LogOptionsTest : public ::testing::Test {
 protected:
  // The clock and the file name use the same fixed moment, which gives LogText a name it can spell
  // out. Level 7 turns on Error (1), Warning (2) and Info (4), so a test starts with everything
  // being logged into dir.
  LogOptionsTest() : clock(test::kExampleMoment) {
    state.BuildFileName(test::kExampleMoment);
    state.SetFolder(dir.path().c_str());
    state.enable = 1;
    state.level = 7;
    key = owner.Add(&component, "Filt");
  }
  // The logger works on the same state as the page under test; that shared state is the way a
  // click on the page reaches the logger.
  zx::RefPtr<logging::Logger> MakeLogger() {
    return zx::RefPtr<logging::Logger>::Adopt(new logging::Logger("Demo", &owner, clock, state));
  }
  // Lines in folder's log file of this run.
  static std::string LogText(const std::string& folder) {
    // The name stays the same when the folder changes, so only the folder is passed in. A file
    // that does not exist reads as an empty string, so a check that a line is absent also holds
    // where nothing was written.
    return test::ReadFile(folder + "/Zantrix log [2007-06-29 14_03_07].txt");
  }

  // Declared first and so destroyed last: the folder is removed after the other members are gone.
  test::TempDir dir;
  test::TestOwner owner;
  test::FixedClock clock;
  logging::LogState state;
  test::ScriptedPrompts prompts;
  int component = 0;
  // What owner.Add returned for component; the tests pass it with every Log call.
  void* key;
};

TEST_F(LogOptionsTest, BoxesStartFromTheLogStateOnce) {
  // The level is a sum of bits: 5 is Error (1) and Info (4), so Warning stays unchecked, and 0x0A
  // is 8 + 2, so Warning alone is checked.
  struct Case {
    const char* folder;
    int32_t enable, level;
    bool enableBox, error, warning, info;
  } cases[] = {
      {"", 0, 0, false, false, false, false},  // no settings file: all empty and 0
      {"/logs", 1, 7, true, true, true, true},
      {"/logs", 1, 5, true, true, false, true},
      {"/logs", 2, 0x0A, false, false, true, false},  // only 1 counts as enabled; bit 8 has no box
  };
  for (const Case& c : cases) {
    // A state of its own for each case, filled before the page is made because the page reads it
    // only then.
    logging::LogState s;
    s.SetFolder(c.folder);
    s.enable = c.enable;
    s.level = c.level;
    LogOptionsPage page(nullptr, s, &prompts);
    EXPECT_EQ(page.folderEdit()->text().toStdString(), c.folder);
    EXPECT_TRUE(page.folderEdit()->isReadOnly());
    EXPECT_EQ(page.enableBox()->isChecked(), c.enableBox) << c.level;
    EXPECT_EQ(page.errorBox()->isChecked(), c.error) << c.level;
    EXPECT_EQ(page.warningBox()->isChecked(), c.warning) << c.level;
    EXPECT_EQ(page.infoBox()->isChecked(), c.info) << c.level;
    EXPECT_FALSE(page.showLogWindowButton()->isChecked());
    EXPECT_TRUE(page.showLogWindowButton()->isCheckable()) << "stays pressed while checked";
    s.level = 0;  // read once: later changes are not picked up
    EXPECT_EQ(page.errorBox()->isChecked(), c.error);
  }
}

TEST_F(LogOptionsTest, EachLevelBoxChangesItsOwnBitOnly) {
  // A click must flip one bit and keep the rest: unchecking Info takes 4 from 0x0F and leaves
  // 0x0B, and checking Warning adds 2 to 0x18 and gives 0x1A. The IDs do not follow the order of
  // the bits.
  struct Case {
    int32_t level;
    int box;  // 1016 Error, 1015 Warning, 1017 Info
    int32_t after;
  } cases[] = {
      {7, 1015, 5},        // uncheck Warning
      {5, 1015, 7},        // check it again
      {7, 1016, 6},        // uncheck Error
      {7, 1017, 3},        // uncheck Info
      {0, 1016, 1},        // check Error
      {0x0F, 1017, 0x0B},  // a hand-edited bit stays
      {0x18, 1015, 0x1A},
  };
  for (const Case& c : cases) {
    // Set before the page is made, so that the box starts out matching the level and the click
    // toggles it in the intended direction.
    state.level = c.level;
    LogOptionsPage page(nullptr, state, &prompts);
    page.findChild<QCheckBox*>(ControlName(c.box))->click();
    EXPECT_EQ(state.level.load(), c.after) << c.level << " box " << c.box;
  }
}

TEST_F(LogOptionsTest, ChangesTakeEffectWithTheNextLogLine) {
  LogOptionsPage page(nullptr, state, &prompts);
  // Made once and used throughout, so the lines below show that an existing logger follows the
  // changes.
  auto logger = MakeLogger();
  zx::FileLog* log = logger.Get();
  log->Log(key, zx::kLogWarning, "first warning");
  page.warningBox()->click();
  EXPECT_EQ(state.level.load(), 5);
  log->Log(key, zx::kLogWarning, "second warning");
  // An error still gets through at level 5, which shows that the second warning is missing because
  // of its level and not because logging stopped.
  log->Log(key, zx::kLogError, "an error");
  std::string text = LogText(dir.path());
  EXPECT_NE(text.find("first warning"), std::string::npos);
  EXPECT_EQ(text.find("second warning"), std::string::npos) << "Warning is off";
  EXPECT_NE(text.find("an error"), std::string::npos);

  page.enableBox()->click();
  EXPECT_EQ(state.enable.load(), 0);
  // The caller gets the same answer whether or not the line is written, so a module cannot tell
  // from it that logging is off.
  EXPECT_EQ(log->Log(key, zx::kLogError, "while disabled"), zx::S_OK) << "still S_OK";
  EXPECT_EQ(LogText(dir.path()).find("while disabled"), std::string::npos);
  page.enableBox()->click();
  EXPECT_EQ(state.enable.load(), 1);
}

TEST_F(LogOptionsTest, AChosenFolderTakesTheNextLineACancelledPickerChangesNothing) {
  LogOptionsPage page(nullptr, state, &prompts);
  auto logger = MakeLogger();
  const std::string other = dir.MakeDir("other");
  const std::string notAFolder = dir.Write("plain.txt", "x");
  // One answer for each click below, in this order: an empty string cancels, then comes a path to
  // a plain file, then a real folder.
  prompts.folderAnswers = {"", notAFolder, other};

  page.browseButton()->click();  // cancelled
  EXPECT_EQ(state.Folder(), dir.path());
  page.browseButton()->click();  // an answer that is no folder
  EXPECT_EQ(state.Folder(), dir.path());
  EXPECT_EQ(page.folderEdit()->text().toStdString(), dir.path());
  // Logged after the cancelled and the refused choice, to show that the old folder is still in use
  // and not just still displayed.
  logger->Log(key, zx::kLogError, "to the old folder");
  EXPECT_NE(LogText(dir.path()).find("to the old folder"), std::string::npos);

  page.browseButton()->click();  // chosen
  EXPECT_EQ(state.Folder(), other);
  EXPECT_EQ(page.folderEdit()->text().toStdString(), other);
  // The same logger as before: the folder is looked up again for the new line, with no need to
  // make another logger.
  logger->Log(key, zx::kLogError, "to the new folder");
  EXPECT_NE(LogText(other).find("to the new folder"), std::string::npos) << "same file name, new folder";
  EXPECT_EQ(LogText(dir.path()).find("to the new folder"), std::string::npos);
  // The picker was opened on all three clicks, with the same title each time, whatever came of the
  // answer.
  EXPECT_EQ(prompts.folderTitles, std::vector<std::string>(3, "Select a folder to log..."));
}

TEST_F(LogOptionsTest, ShowLogWndIsNotKeptInStepWithTheLogWindow) {
  LogOptionsPage page(nullptr, state, &prompts);
  // Two clicks, so the button is released again when the window appears; the clicks further down
  // count on that.
  page.showLogWindowButton()->click();  // no log window yet: nothing to show, nothing breaks
  page.showLogWindowButton()->click();

  auto* window = new LogWindow;
  // The page was made before this window, so it has to find the window at the time of the click
  // rather than keep what it saw when it was made.
  logging::PublishLogWindow(window);
  auto* ok = window->findChild<QPushButton*>(QStringLiteral("button1"));
  ASSERT_NE(ok, nullptr);
  QPushButton* button = page.showLogWindowButton();
  button->click();
  EXPECT_TRUE(button->isChecked());
  EXPECT_TRUE(window->isVisible());
  ok->click();  // the user hides it with OK: the button stays pressed
  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(button->isChecked());
  // The click follows the button's own state and not the window's: it goes from pressed to
  // released and asks to hide, although the window is already hidden. Showing the window again
  // therefore takes a second click.
  button->click();  // released: hides a hidden window
  EXPECT_FALSE(button->isChecked());
  EXPECT_FALSE(window->isVisible());
  button->click();  // pressed again: shown
  EXPECT_TRUE(window->isVisible());
  // Withdrawn before it is deleted, so that no published pointer is left to a window that no
  // longer exists.
  logging::WithdrawLogWindow();
  delete window;
}

}  // namespace
}  // namespace zantrix::ui
