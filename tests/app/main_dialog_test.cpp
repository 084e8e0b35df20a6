/*
 * Builds the real main window inside the test process and checks what it shows and how it drives
 * its pages. The dialog tests share a fixture with a temporary folder as working directory and a
 * prompts object that records messages instead of showing them. They call Create, then Initialise,
 * and then read widgets or send clicks, tab changes and interface calls. Fake pages are handed
 * over together with their ownership and write each call they record into a log the test compares
 * as a whole, so order counts. The last test needs no window run and checks how message box styles
 * are turned into Qt boxes and answers.
 */
#include "app/main_dialog.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <string>
#include <vector>

#include "extensions/extension_registry.h"
#include "fake_component.h"
#include "program_version.h"
#include "support/scripted_prompts.h"
#include "support/temp_dir.h"
#include "ui/dialog_units.h"
#include "ui/page_tab_control.h"
#include "ui/qt_prompts.h"
#include "ui/toolbar.h"

namespace zantrix::app {
namespace {

class MainDialogTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so `dir` must stay declared before `work` and
  // `registry`, which both take its path. The folder strings end in a slash here because
  // `dir.path()` is extended with one by hand.
  MainDialogTest() : work(dir.path()), registry(dir.path() + "/") {
    environment.executableFolder = dir.path() + "/";
    environment.prompts = &prompts;
  }
  test::TempDir dir;
  test::ScopedWorkingFolder work;  // the settings file and the log folder go here
  test::ScriptedPrompts prompts;
  AppEnvironment environment;
  extensions::ExtensionRegistry registry;
};

// Records what the main window asks of its pages, in order.
struct PageLog {
  // One entry per recorded call, such as "device.Capture(1)", "device.Show(0)" or "device.delete".
  std::vector<std::string> calls;
};

// A single object serves as both view and page object, so one pointer can be passed for each role.
// It keeps a reference to the log and writes to it even while being destroyed, so the PageLog must
// be declared before the dialog that owns the page.
class FakePage final : public PageView, public PageObject {
 public:
  FakePage(PageLog& log, std::string name) : log_(log), name_(std::move(name)) {}
  ~FakePage() override { log_.calls.push_back(name_ + ".delete"); }
  void Show(int32_t show) override { Note("Show", show); }
  // The comma runs Note first and then returns 1. The methods below that don't call Note leave no
  // trace in the expected lists.
  int32_t Capture(int32_t mode) override { return Note("Capture", mode), 1; }
  int32_t Apply() override { return 1; }
  void RunTest() override {}
  void RestoreDefaults() override {}
  int32_t OnToolbarCommand(uint32_t) override { return 0; }
  void OnTreeSelChanging(const ui::TreeSelChanging*, int32_t*) override {}
  void AttachViews(int32_t) override {}

 private:
  void Note(const char* what, int value) {
    log_.calls.push_back(name_ + "." + what + "(" + std::to_string(value) + ")");
  }
  PageLog& log_;
  std::string name_;
};

TEST_F(MainDialogTest, WithoutCardManagersTheTitleIsCaptionAndVersion) {
  MainDialog dialog(environment, registry);
  ASSERT_TRUE(dialog.Create());
  // The title is complete after Create and Initialise leaves it alone here. The trailing blank
  // belongs to it; with card managers loaded it is the first of the two blanks before the first
  // name.
  EXPECT_EQ(dialog.windowTitle().toStdString(), "Zantrix " ZX_PROGRAM_VERSION_IN_TITLE " ");
  dialog.Initialise();
  EXPECT_EQ(dialog.windowTitle().toStdString(), "Zantrix " ZX_PROGRAM_VERSION_IN_TITLE " ");
  EXPECT_EQ(dialog.pageCount(), 1) << "the home page alone";
  ASSERT_NE(dialog.homePage(), nullptr);
  // The home page fills both roles at index 0, so view and object are the same instance.
  EXPECT_EQ(dialog.pageView(0), dialog.homePage());
  EXPECT_EQ(dialog.pageObject(0), dialog.homePage());
  ASSERT_EQ(dialog.tabControl()->count(), 1);
  EXPECT_EQ(dialog.tabControl()->TabText(0), "Home");
  EXPECT_EQ(dialog.currentPage(), dialog.homePage()) << "shown at the last stage";
  // Without a model file automatic load is off, and the window says so.
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].text, "Can't Create(Load) appropriate XML Object.\nAutomatic Load is disabled");
  EXPECT_EQ(prompts.messages[0].caption, "Warning");
  EXPECT_EQ(prompts.messages[0].style, 0u);
  EXPECT_EQ(ui::WidgetOf(prompts.messages[0].owner), &dialog);
  EXPECT_EQ(MainDialog::Instance(), &dialog);
}

TEST_F(MainDialogTest, TitleListsEveryCardManagerWithItsFileVersion) {
  const std::string fixtures = ZX_FIXTURE_DIR;
  // The file names 1, 2 and 3 set the order in which the names are expected in the title.
  ASSERT_TRUE(test::CopyFile(fixtures + "/FixCardA.dll", dir.File("CardManagers/1.dll")));
  ASSERT_TRUE(test::CopyFile(fixtures + "/FixCardB.dll", dir.File("CardManagers/2.dll")));
  ASSERT_TRUE(test::CopyFile(fixtures + "/FixCardPlain.dll", dir.File("CardManagers/3.dll")));
  ASSERT_TRUE(test::CopyFile(fixtures + "/FixFilter.dll", dir.File("Filters/f.dll")));
  MainDialog dialog(environment, registry);
  dialog.Create();
  dialog.Initialise();
  // Two blanks before the first name; a module without a version note shows empty brackets;
  // filters are not named.
  EXPECT_EQ(dialog.windowTitle().toStdString(),
            "Zantrix " ZX_PROGRAM_VERSION_IN_TITLE "  CardMgrA [2, 1, 0, 7] CardMgrB [3, 0, 0, 1] CardMgrPlain []");
  // Proves the filter really was loaded, so its absence from the title means it was left out and
  // not that it failed to load.
  EXPECT_EQ(registry.Count(zx::kFilter), 1);
}

TEST_F(MainDialogTest, LayoutFollowsTheTemplateInDialogUnits) {
  MainDialog dialog(environment, registry);
  dialog.Create();
  dialog.Initialise();
  ui::DialogUnits units(dialog.font());
  // Expected sizes are converted with the dialog's own font, so they follow the font in use
  // instead of fixed pixel counts.
  EXPECT_EQ(dialog.size(), units.Size(465, 135));
  ASSERT_NE(dialog.tabControl(), nullptr);
  EXPECT_EQ(dialog.tabControl()->geometry(), units.Rect(2, 0, 130, 135));
  EXPECT_EQ(dialog.tabControl()->focusPolicy(), Qt::NoFocus);
  EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMaximizeButtonHint);

  QRect area;
  EXPECT_EQ(dialog.GetPageArea(&area), 1);
  // QRect::right() is the last pixel inside, so adding 1 gives the first pixel beyond and 2 is the
  // gap. A tab control with right() at 203 puts the page area's left edge at 206.
  EXPECT_EQ(area.left(), dialog.tabControl()->geometry().right() + 1 + 2);
  ASSERT_NE(dialog.MainToolbar(), nullptr);
  EXPECT_EQ(area.top(), dialog.MainToolbar()->height()) << "below the tool bar";
  EXPECT_EQ(area.right() + 1, dialog.width() - 2);
  EXPECT_EQ(area.bottom() + 1, dialog.height() - 2);

  EXPECT_FALSE(dialog.imageList130().isNull());
  EXPECT_FALSE(dialog.imageList131().isNull());
  EXPECT_FALSE(dialog.windowIcon().isNull());
}

TEST_F(MainDialogTest, MainToolBarRightOfTheTabControlInArialWithItsButtonsAndTips) {
  MainDialog dialog(environment, registry);
  dialog.Create();
  dialog.Initialise();
  ui::Toolbar* bar = dialog.MainToolbar();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->id(), 3000);
  EXPECT_EQ(bar->parentWidget(), &dialog);
  EXPECT_FALSE(bar->isHidden()) << "stage 17 shows it";
  // The bar starts directly at the tab control's edge, two pixels left of where the page area
  // begins.
  EXPECT_EQ(bar->x(), dialog.tabControl()->geometry().right() + 1);
  EXPECT_EQ(bar->y(), 2);
  ASSERT_NE(dialog.toolbarFont(), nullptr);
  EXPECT_EQ(dialog.toolbarFont()->family(), "Arial");
  EXPECT_DOUBLE_EQ(dialog.toolbarFont()->pointSizeF(), 8.5);
  EXPECT_EQ(bar->font().pointSizeF(), 8.5);

  struct Row {
    uint32_t command;
    const char* text;
    bool check;
    const char* tip;
  } rows[] = {
      {2746, "Capture", true, "Capture\nStart Device and Show the generated Data Stream with the filters."},
      {1002, "Apply", false, "Apply\nRestart the Device with the new settings."},
      {1004, "Default", false, "Default\nMake the setting values defalut"},
      {1006, "Close", false, "Close\nTerminate Zantrix Application."},
  };
  // The count includes the separator, so four buttons give 5 and the loop stops before index 4.
  ASSERT_EQ(bar->buttonCount(), 5);
  for (int i = 0; i < 4; ++i) {
    const Row& r = rows[i];
    EXPECT_EQ(bar->CommandAt(i), r.command);
    QToolButton* button = bar->ButtonAt(i);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), r.text);
    EXPECT_EQ(bar->IsCheckStyle(r.command), r.check) << r.text;
    EXPECT_FALSE(bar->IsPressed(r.command));
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    EXPECT_EQ(button->toolTip(), r.tip);
  }
  EXPECT_EQ(bar->ButtonAt(4), nullptr) << "the fifth entry is a separator";
  // Four pixels remain after the last item: if the separator's right() is 295, the bar is 300
  // wide.
  EXPECT_EQ(bar->ItemRect(4).right() + 1 + 4, bar->width()) << "sized to its buttons";

  // The tab control's tool tips: the first tab only.
  EXPECT_EQ(dialog.tabControl()->ToolTipFor(0), "Home Tab:Select to show Zantrix global informations.");
  dialog.tabControl()->InsertTab(1, "CardMgrA");
  EXPECT_EQ(dialog.tabControl()->ToolTipFor(1), "");
}

TEST_F(MainDialogTest, CaptureButtonAndCommandsReachTheShownPage) {
  PageLog log;
  MainDialog dialog(environment, registry);
  dialog.Create();
  dialog.Initialise();
  auto owned = std::make_unique<FakePage>(log, "device");
  // The raw pointer is taken before the move empties `owned`. It stays usable as long as the
  // dialog keeps the page.
  FakePage* device = owned.get();
  ASSERT_TRUE(dialog.AppendPage(device, std::move(owned)));
  dialog.tabControl()->InsertTab(1, "Device");
  // Initialise has already recorded the warning about the missing model file. Clearing it lets the
  // later count of 1 stand for command 1008 alone.
  prompts.messages.clear();

  ASSERT_NE(dialog.homePage(), nullptr);
  EXPECT_EQ(dialog.currentPage(), dialog.homePage()) << "the home page is shown first";
  dialog.MainToolbar()->Click(2746);  // on the Home tab: every device page starts
  EXPECT_EQ(dialog.homePage()->capturingAll(), 1);
  dialog.MainToolbar()->Click(2746);  // and stops
  EXPECT_EQ(dialog.homePage()->capturingAll(), 0);

  dialog.tabControl()->setCurrentIndex(1);  // the user picks the device tab
  EXPECT_EQ(dialog.currentPage(), device);
  EXPECT_EQ(dialog.switchingPages(), 0);
  dialog.MainToolbar()->Click(2746);
  EXPECT_TRUE(dialog.IsCaptureButtonPressed());
  dialog.MainToolbar()->Click(2746);
  EXPECT_FALSE(dialog.IsCaptureButtonPressed());
  // Sets the look of the button only: no further Capture call appears in the log compared below.
  dialog.SetCaptureButtonPressed(true);
  EXPECT_TRUE(dialog.MainToolbar()->IsPressed(2746));
  // The button was left pressed on the device tab, so seeing it released proves that it is set
  // anew from `capturingAll`, which is 0.
  dialog.tabControl()->setCurrentIndex(0);  // back home: the button shows capturingAll
  EXPECT_EQ(dialog.currentPage(), dialog.homePage());
  EXPECT_FALSE(dialog.IsCaptureButtonPressed());
  // The first start and stop pair comes from the clicks on Home, the second from the clicks on the
  // device tab. Show(1) and Show(0) mark the switch to that tab and away from it.
  EXPECT_EQ(log.calls, (std::vector<std::string>{"device.Capture(1)", "device.Capture(2)", "device.Show(1)",
                                                 "device.Capture(1)", "device.Capture(2)", "device.Show(0)"}));

  dialog.OnCommand(1008);
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].text, "Not yet implemented.");
  EXPECT_EQ(prompts.messages[0].caption, "Zantrix");
  EXPECT_EQ(prompts.messages[0].style, 0u);
  EXPECT_EQ(ui::WidgetOf(prompts.messages[0].owner), &dialog) << "owned by the main window";

  bool finished = false;
  QObject::connect(&dialog, &QDialog::finished, [&] { finished = true; });
  dialog.show();
  dialog.MainToolbar()->Click(1006);
  EXPECT_TRUE(finished) << "Close ends the modal run";
  // Still the six calls from above: closing sends the page neither a stop nor a delete.
  EXPECT_EQ(log.calls.size(), 6u) << "and tears nothing down itself";
  EXPECT_EQ(dialog.pageObject(1), device);
}

TEST_F(MainDialogTest, TreeSelectionGoesToTheShownPageAndTimersToTheTable) {
  MainDialog dialog(environment, registry);
  dialog.Create();
  dialog.Initialise();
  // The calls below go through these interface references, so they exercise the dialog as a page
  // host and as a tree notification sink.
  devicepage::PageHost& host = dialog;
  ui::TreeNotificationSink& sink = dialog;
  ui::TreeSelChanging change{nullptr, 0, nullptr, 5};
  int32_t result = 0;
  sink.TreeSelChanging(change, &result);  // no page: nobody refuses
  EXPECT_EQ(result, 0);

  struct RefusingPage final : PageView, PageObject {
    void Show(int32_t) override {}
    int32_t Capture(int32_t) override { return 1; }
    int32_t Apply() override { return 1; }
    void RunTest() override {}
    void RestoreDefaults() override {}
    int32_t OnToolbarCommand(uint32_t) override { return 0; }
    // Stores the new item's data first, then sets the result to 1 to refuse the change.
    void OnTreeSelChanging(const ui::TreeSelChanging* n, int32_t* r) override { seen = n->newData, *r = 1; }
    void AttachViews(int32_t) override {}
    intptr_t seen = 0;
  };
  auto owned = std::make_unique<RefusingPage>();
  RefusingPage* page = owned.get();
  dialog.AppendPage(page, std::move(owned));
  dialog.tabControl()->InsertTab(1, "Device");
  dialog.tabControl()->setCurrentIndex(1);
  // `result` is still 0 from the earlier call, so a 1 can only have come from the page.
  sink.TreeSelChanging(change, &result);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(page->seen, 5);

  EXPECT_EQ(host.HostWindow(), &dialog);
  EXPECT_EQ(host.HostWindowHandle(), static_cast<zx::ZxWindow>(dialog.winId()));
  EXPECT_EQ(&host.Registry(), &registry);
  EXPECT_EQ(host.Prompts(), &prompts);
  test::FakeComponent client;
  EXPECT_TRUE(host.StartTimer(&client, 3, 1000));
  EXPECT_EQ(dialog.timerTable().ClientAt(0), &client);
  EXPECT_TRUE(host.StopTimer(&client, 3));
  // The first stop removed the timer, so a second one for the same client and id finds nothing and
  // reports false.
  EXPECT_FALSE(host.StopTimer(&client, 3));
  host.ManageWindow(&client, 9, 1, 0);
  EXPECT_EQ(dialog.windowList().count(), 2);
}

TEST_F(MainDialogTest, PlacedAtTheBottomCentreOfTheWorkArea) {
  MainDialog dialog(environment, registry);
  dialog.Create();
  dialog.Initialise();
  QScreen* screen = dialog.screen();
  ASSERT_NE(screen, nullptr);
  // The expected corner is computed from the window's actual frame size and the screen it is on,
  // so the check adapts to the display. frameGeometry includes the window frame, which geometry
  // would leave out.
  EXPECT_EQ(dialog.frameGeometry().topLeft(),
            PlacementFor(dialog.frameGeometry().size(), 0x14, screen->availableGeometry(), screen->geometry()));
}

TEST_F(MainDialogTest, PageArraysHoldEightAndTheDestroySequenceTakesThemDownInOrder) {
  PageLog log;
  {
    MainDialog dialog(environment, registry);
    dialog.Create();
    dialog.Initialise();
    // Slot 0 is the home page, so the fakes start at 1 and `pages[i]` matches the dialog's index
    // i.
    std::vector<PageView*> pages = {dialog.homePage()};
    for (int i = 1; i < MainDialog::kMaxPages; ++i) {
      auto page = std::make_unique<FakePage>(log, "device" + std::to_string(i));
      pages.push_back(page.get());
      ASSERT_TRUE(dialog.AppendPage(pages.back(), std::move(page)));
    }
    auto ninth = std::make_unique<FakePage>(log, "ninth");
    PageView* ninthView = ninth.get();
    EXPECT_FALSE(dialog.HasRoomForPage());
    // Ownership passes to the call even when it refuses, so `ninthView` dangles afterwards and
    // must not be used again.
    EXPECT_FALSE(dialog.AppendPage(ninthView, std::move(ninth))) << "a ninth page is refused";
    EXPECT_EQ(log.calls, std::vector<std::string>{"ninth.delete"}) << "and goes at once";
    log.calls.clear();
    EXPECT_EQ(dialog.pageCount(), MainDialog::kMaxPages);
    for (int i = 0; i < MainDialog::kMaxPages; ++i) {
      EXPECT_EQ(dialog.pageView(i), pages[i]);
      if (i > 0) {
        // The cast goes down to FakePage because the view and object bases are separate. Index 0
        // is skipped since the home page is not a FakePage.
        EXPECT_EQ(dialog.pageObject(i), static_cast<FakePage*>(pages[i]));
      }
    }
    dialog.Destroy();
    EXPECT_EQ(dialog.currentPage(), nullptr);
    // The home page forwards the stop to each device page before any goes.
    std::vector<std::string> expected;
    // With seven device pages this gives device1 to device7 stopped, then device1 to device7
    // deleted, fourteen entries in all.
    for (int i = 1; i < MainDialog::kMaxPages; ++i) expected.push_back("device" + std::to_string(i) + ".Capture(2)");
    for (int i = 1; i < MainDialog::kMaxPages; ++i) expected.push_back("device" + std::to_string(i) + ".delete");
    EXPECT_EQ(log.calls, expected);
    dialog.Destroy();  // the destroy sequence runs once
    EXPECT_EQ(log.calls, expected);
    // Emptied before the dialog leaves scope, so a second delete from its destructor would show up
    // in the check after the block.
    log.calls.clear();
  }
  EXPECT_TRUE(log.calls.empty()) << "no page goes twice";
}

TEST(QtPrompts, SecondStartQuestionIsYesNoWarningNoDefaultOnTop) {
  // One number carries buttons, default button and on-top state. It contains the 0x30 used alone
  // below; the remaining 0x40104 accounts for Yes and No, the default on No and staying on top.
  auto box = ui::QtPrompts::BuildMessageBox(nullptr, "question", "Zantrix", 0x40134);
  EXPECT_EQ(box->text(), "question");
  EXPECT_EQ(box->windowTitle(), "Zantrix");
  EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
  // defaultButton() returns a QPushButton and button() a QAbstractButton, so the first is
  // converted for the comparison.
  EXPECT_EQ(static_cast<QAbstractButton*>(box->defaultButton()), box->button(QMessageBox::No));
  EXPECT_EQ(box->icon(), QMessageBox::Warning);
  EXPECT_TRUE(box->windowFlags() & Qt::WindowStaysOnTopHint);

  auto ok = ui::QtPrompts::BuildMessageBox(nullptr, "note", "", 0x30);
  EXPECT_EQ(ok->standardButtons(), QMessageBox::Ok);
  EXPECT_EQ(ok->windowTitle(), "Error") << "the default caption when none is given";
  EXPECT_FALSE(ok->windowFlags() & Qt::WindowStaysOnTopHint);
  // Answers go back as the platform's ids, so callers needn't know Qt's button values.
  EXPECT_EQ(ui::QtPrompts::AnswerFor(QMessageBox::Yes), platform::kIdYes);
  EXPECT_EQ(ui::QtPrompts::AnswerFor(QMessageBox::No), platform::kIdNo);
}

}  // namespace
}  // namespace zantrix::app
