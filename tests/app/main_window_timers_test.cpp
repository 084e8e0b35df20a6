// The main window's timers and window list on a whole start with fixture extensions: each
// timer and window pair knows the module it serves, also when it was asked for from an
// Init (before the page is listed, and for a plug-in before its page knows it), and a tick
// or GetWindow that throws is a line in that page's notes.
#include <gtest/gtest.h>

#include <QWidget>
#include <algorithm>
#include <string>
#include <vector>

#include "app/main_dialog.h"
#include "devicepage/device_page.h"
#include "extensions/extension_registry.h"
#include "fake_component.h"
#include "fixtures/recorder.h"
#include "support/scripted_prompts.h"
#include "support/temp_dir.h"
#include "ui/toolbar.h"
#include "zantrix/host_services.h"

namespace zantrix::app {
namespace {

namespace recorder = test::recorder;

class MainWindowTimersTest : public ::testing::Test {
 protected:
  MainWindowTimersTest() : work(exe.path()), registry(exe.path() + "/") {
    environment.executableFolder = exe.path() + "/";
    environment.prompts = &prompts;
    recorder::Reset();
    // A built-in entry's card manager, so that it gets a page without a model file.
    EXPECT_TRUE(
        test::CopyFile(std::string(ZX_FIXTURE_DIR) + "/AppTimerCard.dll", exe.File("CardManagers/MgrKolbe.dll")));
    EXPECT_TRUE(test::CopyFile(std::string(ZX_FIXTURE_DIR) + "/AppTimerPlugIn.dll", exe.File("Plug-Ins/P.dll")));
  }
  ~MainWindowTimersTest() override { recorder::Reset(); }

  // From inside the fixture's Init: a timer for the object itself and a window pair for
  // provider, asked of the host services Init was given.
  void StartFromInit(const std::string& fixture, int32_t value, test::FakeWindowProvider* provider) {
    recorder::OnCall(fixture + ".Init", [=](const recorder::Call& call) {
      auto* host = reinterpret_cast<zx::HostServices*>(call.values[0]);
      host->StartTimer(call.object, value, 1000);
      if (provider) host->ManageWindow(provider, value, 1, 0);
    });
  }
  static const zx::ExtensionModule* Module(const extensions::ExtensionRegistry& r, int32_t kind) {
    return r.Count(kind) == 1 ? &r.Table(kind).records[0] : nullptr;
  }

  test::TempDir exe;
  test::ScopedWorkingFolder work;
  test::ScriptedPrompts prompts;
  AppEnvironment environment;
  extensions::ExtensionRegistry registry;
};

TEST_F(MainWindowTimersTest, TimersAndWindowsFromInitKnowTheirModuleAndThrowsReachThePagesNotes) {
  test::FakeWindowProvider provider;
  StartFromInit("AppTimerCard", 1, nullptr);
  StartFromInit("AppTimerPlugIn", 2, &provider);
  MainDialog dialog(environment, registry);
  ASSERT_TRUE(dialog.Create());
  dialog.Initialise();
  ASSERT_EQ(dialog.pageCount(), 2) << "home and the card's page";
  auto* page = dynamic_cast<devicepage::DevicePage*>(dialog.pageObject(1));
  ASSERT_NE(page, nullptr);
  const zx::ExtensionModule* card = Module(registry, zx::kCardManager);
  const zx::ExtensionModule* plugIn = Module(registry, zx::kPlugIn);
  ASSERT_TRUE(card && plugIn);

  const TimerTable& timers = dialog.timerTable();
  ASSERT_EQ(timers.used(), 2);
  EXPECT_EQ(timers.ValueAt(0), 1);
  EXPECT_EQ(timers.ModuleAt(0), card) << "started while its page was being set up";
  EXPECT_EQ(timers.ValueAt(1), 2);
  EXPECT_EQ(timers.ModuleAt(1), plugIn) << "started before the page knew the plug-in";
  ASSERT_EQ(dialog.windowList().count(), 2);
  EXPECT_EQ(dialog.windowList().moduleAt(1), plugIn) << "a provider that is no component of the page";

  // Both fixtures throw out of OnTimer.
  const std::vector<std::string> before = page->notes();
  const_cast<TimerTable&>(timers).Dispatch(0x8000);
  const_cast<TimerTable&>(timers).Dispatch(0x8001);
  provider.throws = true;
  devicepage::PageHost& host = dialog;
  host.ManageWindow(&provider, 2, 4, 1);
  const std::vector<std::string> after = page->notes();
  ASSERT_GE(after.size(), before.size());
  const std::vector<std::string> added(after.begin() + static_cast<long>(before.size()), after.end());
  EXPECT_EQ(added, (std::vector<std::string>{"TimerCard: OnTimer threw; taken as failure",
                                             "TimerPlugIn: OnTimer threw; taken as failure",
                                             "TimerPlugIn: GetWindow threw; taken as failure"}));
  EXPECT_EQ(recorder::Count("AppTimerCard.OnTimer"), 1);
  EXPECT_EQ(recorder::Count("AppTimerPlugIn.OnTimer"), 1);

  // Timers still running at the end keep their objects for ever.
  host.StopTimer(timers.ClientAt(1), 2);
  host.StopTimer(timers.ClientAt(0), 1);
  dialog.Destroy();
}

}  // namespace
}  // namespace zantrix::app
