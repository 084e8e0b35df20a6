#include "app/main_dialog.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QScreen>
#include <string>
#include <vector>

#include "extensions/extension_registry.h"
#include "support/scripted_prompts.h"
#include "support/temp_dir.h"
#include "ui/dialog_units.h"
#include "ui/page_tab_control.h"
#include "ui/qt_prompts.h"

namespace zantrix::app {
namespace {

TEST(PlacementFor, FlagsPickEdgesOfTheWorkArea) {
  const QRect screen(0, 0, 1000, 800);
  const QRect work(50, 30, 900, 700);  // a panel on the left and one on top
  const QSize frame(200, 100);
  struct Row {
    uint32_t flags;
    QPoint expected;
    const char* why;
  } rows[] = {
      {0x14, {50 + 350, 30 + 600}, "the start position: centred, bottom edge"},
      {0x0, {0, 0}, "no flag: the screen's corner, not the work area's"},
      {0x1 | 0x8, {50, 30}, "left, top"},
      {0x2 | 0x10, {50 + 700, 30 + 600}, "right, bottom"},
      {0x4 | 0x20, {50 + 350, 30 + 300}, "centred both ways"},
      {0x1, {50, 0}, "horizontal only: y = 0"},
      {0x10, {0, 30 + 600}, "vertical only: x = 0"},
      {0x1 | 0x2 | 0x4, {50, 0}, "left wins over right and centre"},
      {0x8 | 0x10 | 0x20, {0, 30}, "top wins over bottom and centre"},
  };
  for (const Row& r : rows) EXPECT_EQ(PlacementFor(frame, r.flags, work, screen), r.expected) << r.why;
}

class MainDialogTest : public ::testing::Test {
 protected:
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

TEST_F(MainDialogTest, WithoutCardManagersTheTitleIsCaptionAndVersion) {
  MainDialog dialog(environment, registry);
  ASSERT_TRUE(dialog.Create());
  EXPECT_EQ(dialog.windowTitle().toStdString(), "Zantrix [1, 0, 4, 2] ");
  dialog.Initialise();
  EXPECT_EQ(dialog.windowTitle().toStdString(), "Zantrix [1, 0, 4, 2] ");
  EXPECT_EQ(dialog.pageCount(), 0);
  EXPECT_EQ(dialog.currentPage(), nullptr) << "no page at all: none is shown";
  EXPECT_TRUE(prompts.messages.empty());
  EXPECT_EQ(MainDialog::Instance(), &dialog);
}

TEST_F(MainDialogTest, TitleListsEveryCardManagerWithItsFileVersion) {
  const std::string fixtures = ZX_FIXTURE_DIR;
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
            "Zantrix [1, 0, 4, 2]  CardMgrA [2, 1, 0, 7] CardMgrB [3, 0, 0, 1] CardMgrPlain []");
  EXPECT_EQ(registry.Count(zx::kFilter), 1);
}

TEST_F(MainDialogTest, LayoutFollowsTheTemplateInDialogUnits) {
  MainDialog dialog(environment, registry);
  dialog.Create();
  dialog.Initialise();
  ui::DialogUnits units(dialog.font());
  EXPECT_EQ(dialog.size(), units.Size(465, 135));
  ASSERT_NE(dialog.tabControl(), nullptr);
  EXPECT_EQ(dialog.tabControl()->geometry(), units.Rect(2, 0, 130, 135));
  EXPECT_EQ(dialog.tabControl()->focusPolicy(), Qt::NoFocus);
  EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMaximizeButtonHint);

  QRect area;
  EXPECT_EQ(dialog.GetPageArea(&area), 1);
  EXPECT_EQ(area.left(), dialog.tabControl()->geometry().right() + 1 + 2);
  EXPECT_EQ(area.top(), 0) << "no tool bar yet";
  EXPECT_EQ(area.right() + 1, dialog.width() - 2);
  EXPECT_EQ(area.bottom() + 1, dialog.height() - 2);

  EXPECT_FALSE(dialog.imageList130().isNull());
  EXPECT_FALSE(dialog.imageList131().isNull());
  EXPECT_FALSE(dialog.windowIcon().isNull());
}

TEST_F(MainDialogTest, PlacedAtTheBottomCentreOfTheWorkArea) {
  MainDialog dialog(environment, registry);
  dialog.Create();
  dialog.Initialise();
  QScreen* screen = dialog.screen();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(dialog.frameGeometry().topLeft(),
            PlacementFor(dialog.frameGeometry().size(), 0x14, screen->availableGeometry(), screen->geometry()));
}

// Records what the main window asks of its pages, in order.
struct PageLog {
  std::vector<std::string> calls;
};

class FakePage final : public PageView, public PageObject {
 public:
  FakePage(PageLog& log, std::string name) : log_(log), name_(std::move(name)) {}
  ~FakePage() override { log_.calls.push_back(name_ + ".delete"); }
  int32_t Show(int32_t show) override { return Note("Show", show), 1; }
  int32_t Capture(int32_t mode) override { return Note("Capture", mode), 1; }
  int32_t Apply() override { return 1; }
  int32_t RunTest() override { return 1; }
  int32_t RestoreDefaults() override { return 1; }
  int32_t OnToolbarCommand(uint32_t) override { return 0; }
  void OnTreeSelChanging(const ui::TreeSelChanging*, int32_t*) override {}
  int32_t AttachViews(int32_t) override { return 1; }

 private:
  void Note(const char* what, int value) { log_.calls.push_back(name_ + "." + what + "(" + std::to_string(value) + ")"); }
  PageLog& log_;
  std::string name_;
};

TEST_F(MainDialogTest, PageArraysHoldEightAndTheDestroySequenceTakesThemDownInOrder) {
  PageLog log;
  {
    MainDialog dialog(environment, registry);
    dialog.Create();
    dialog.Initialise();
    std::vector<FakePage*> pages;
    for (int i = 0; i < MainDialog::kMaxPages; ++i) {
      auto* page = new FakePage(log, i == 0 ? "home" : "device" + std::to_string(i));
      ASSERT_TRUE(dialog.AppendPage(page, page));
      pages.push_back(page);
    }
    FakePage ninth(log, "ninth");
    EXPECT_FALSE(dialog.HasRoomForPage());
    EXPECT_FALSE(dialog.AppendPage(&ninth, &ninth)) << "a ninth page is refused";
    EXPECT_EQ(dialog.pageCount(), MainDialog::kMaxPages);
    for (int i = 0; i < MainDialog::kMaxPages; ++i) {
      EXPECT_EQ(dialog.pageView(i), pages[i]);
      EXPECT_EQ(dialog.pageObject(i), pages[i]);
    }
    dialog.Destroy();
    EXPECT_EQ(dialog.currentPage(), nullptr);
    std::vector<std::string> expected = {"home.Capture(2)", "home.delete"};
    for (int i = 1; i < MainDialog::kMaxPages; ++i) expected.push_back("device" + std::to_string(i) + ".delete");
    EXPECT_EQ(log.calls, expected);
    dialog.Destroy();  // the destroy sequence runs once
    EXPECT_EQ(log.calls, expected);
    log.calls.clear();
  }
  EXPECT_EQ(log.calls, std::vector<std::string>{"ninth.delete"}) << "only the test's own ninth page is left";
}

TEST(QtPrompts, SecondStartQuestionIsYesNoWarningNoDefaultOnTop) {
  auto box = ui::QtPrompts::BuildMessageBox(nullptr, "question", "Zantrix", 0x40134);
  EXPECT_EQ(box->text(), "question");
  EXPECT_EQ(box->windowTitle(), "Zantrix");
  EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
  EXPECT_EQ(static_cast<QAbstractButton*>(box->defaultButton()), box->button(QMessageBox::No));
  EXPECT_EQ(box->icon(), QMessageBox::Warning);
  EXPECT_TRUE(box->windowFlags() & Qt::WindowStaysOnTopHint);

  auto ok = ui::QtPrompts::BuildMessageBox(nullptr, "note", "", 0x30);
  EXPECT_EQ(ok->standardButtons(), QMessageBox::Ok);
  EXPECT_EQ(ok->windowTitle(), "Error") << "the default caption when none is given";
  EXPECT_FALSE(ok->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(ui::QtPrompts::AnswerFor(QMessageBox::Yes), platform::kIdYes);
  EXPECT_EQ(ui::QtPrompts::AnswerFor(QMessageBox::No), platform::kIdNo);
}

}  // namespace
}  // namespace zantrix::app
