/*
 * Checks how command ids reach the page shown and how one page takes over from another, with no
 * window involved. Fake pages and a fake target write the calls they record into one shared list,
 * so a test compares a single sequence that shows the order between pages and target as well as
 * within each. RunCommand is fed rows of id, shown page and button state; SwitchPage is run as a
 * chain, where each switch starts from the page the one before left current. The list keeps
 * growing until it is cleared, so the chain empties it between switches.
 */
#include "app/command_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/main_toolbar.h"

namespace zantrix::app {
namespace {

// Held by reference in the pages and the target, so it has to be declared before them and outlive
// them.
struct Calls {
  std::vector<std::string> list;
};

class RecordingPage final : public devicepage::PageView {
 public:
  RecordingPage(Calls& calls, std::string name) : calls_(calls), name_(std::move(name)) {}
  void Show(int32_t show) override { Note("Show(" + std::to_string(show) + ")"); }
  int32_t Capture(int32_t mode) override { return Note("Capture(" + std::to_string(mode) + ")"); }
  int32_t Apply() override { return Note("Apply"); }
  void RunTest() override { Note("RunTest"); }
  void RestoreDefaults() override { Note("RestoreDefaults"); }
  int32_t OnToolbarCommand(uint32_t id) override { return Note("OnToolbarCommand(" + std::to_string(id) + ")"); }
  void OnTreeSelChanging(const ui::TreeSelChanging*, int32_t*) override { Note("OnTreeSelChanging"); }
  void AttachViews(int32_t) override { Note("AttachViews"); }

 private:
  // Builds entries such as "home.Capture(0)". The 1 it returns becomes the result of the overrides
  // that have one.
  int32_t Note(const std::string& what) {
    calls_.list.push_back(name_ + "." + what);
    return 1;
  }
  Calls& calls_;
  std::string name_;
};

class FakeTarget final : public CommandTarget {
 public:
  explicit FakeTarget(Calls& calls) : calls_(calls) {}
  devicepage::PageView* CurrentPage() const override { return current; }
  void SetCurrentPage(devicepage::PageView* page) override { current = page; }
  // An index outside the vector gives null, the same as an empty entry: with three pages, both
  // index 7 and a nulled entry 0 mean that there is nothing to show.
  devicepage::PageView* PageViewAt(int index) const override {
    return index >= 0 && index < static_cast<int>(pages.size()) ? pages[index] : nullptr;
  }
  bool IsCaptureButtonPressed() const override { return capturePressed; }
  void RequestClose() override { calls_.list.push_back("close"); }
  void ShowMessage(const char* text, const char* caption) override {
    calls_.list.push_back(std::string("message ") + caption + ": " + text);
  }
  // Goes into the same list as the Show calls, which lets a test see that both fall between
  // "switching=1" and "switching=0".
  void SetSwitchingPages(int32_t switching) override {
    calls_.list.push_back("switching=" + std::to_string(switching));
  }

  // Not owned; the tests point these at pages on their own stack, and a null stands for an entry
  // without a page.
  std::vector<devicepage::PageView*> pages;
  devicepage::PageView* current = nullptr;
  bool capturePressed = false;

 private:
  Calls& calls_;
};

enum class Shown { kNone, kHome, kDevice };

// The flag handled says that the id is known, not that a page acted on it: 4553 with no page
// records nothing and is still handled. Rows 4543, 4544, 4608 and 4609 pin both ends of the
// forwarded range, 4544 to 4608 inclusive.
TEST(RunCommand, RoutesEachCommandToThePageShownNow) {
  struct Row {
    uint32_t id;
    Shown shown;
    bool pressed;
    std::vector<std::string> expected;
    bool handled;
  } rows[] = {
      {kCmdCapture, Shown::kHome, true, {"home.Capture(0)"}, true},  // the home page reads the button
      {kCmdCapture, Shown::kHome, false, {"home.Capture(0)"}, true},
      {kCmdCapture, Shown::kDevice, true, {"device.Capture(1)"}, true},
      {kCmdCapture, Shown::kDevice, false, {"device.Capture(2)"}, true},
      {kCmdCapture, Shown::kNone, true, {}, true},
      {kCmdApply, Shown::kDevice, false, {"device.Apply"}, true},
      {kCmdApply, Shown::kNone, false, {}, true},
      {kCmdRunTest, Shown::kHome, false, {"home.RunTest"}, true},
      {kCmdDefault, Shown::kDevice, false, {"device.RestoreDefaults"}, true},
      {kCmdDefault, Shown::kNone, false, {}, true},
      {kCmdRecord, Shown::kDevice, false, {}, false},  // 1005 has no handler
      {kCmdClose, Shown::kDevice, false, {"close"}, true},
      {kCmdClose, Shown::kNone, false, {"close"}, true},
      {1007, Shown::kNone, false, {"message Zantrix: Not yet implemented."}, true},
      {1008, Shown::kDevice, false, {"message Zantrix: Not yet implemented."}, true},
      {1009, Shown::kHome, false, {"message Zantrix: Not yet implemented."}, true},
      {4543, Shown::kDevice, false, {}, false},
      {4544, Shown::kDevice, false, {"device.OnToolbarCommand(4544)"}, true},
      {4608, Shown::kHome, false, {"home.OnToolbarCommand(4608)"}, true},
      {4609, Shown::kDevice, false, {}, false},
      {4553, Shown::kNone, false, {}, true},
  };
  for (const Row& r : rows) {
    // A new list and new pages for each row, so one row's calls cannot show up in the next row's
    // comparison.
    Calls calls;
    RecordingPage home(calls, "home"), device(calls, "device");
    FakeTarget target(calls);
    target.pages = {&home, &device};
    target.current = r.shown == Shown::kHome     ? static_cast<devicepage::PageView*>(&home)
                     : r.shown == Shown::kDevice ? &device
                                                 : nullptr;
    target.capturePressed = r.pressed;
    EXPECT_EQ(RunCommand(target, r.id), r.handled) << r.id;
    EXPECT_EQ(calls.list, r.expected) << "command " << r.id;
  }
}

TEST(RunCommand, CaptureOnADevicePageWhileEntryZeroIsEmpty) {
  // Until the home page exists entry 0 is empty: a device page is never taken for it.
  Calls calls;
  RecordingPage device(calls, "device");
  FakeTarget target(calls);
  target.pages = {nullptr, &device};
  target.current = &device;
  target.capturePressed = true;
  RunCommand(target, kCmdCapture);
  // The 1 comes from the pressed button. A 0 here would mean that the device page had been treated
  // as the home page.
  EXPECT_EQ(calls.list, std::vector<std::string>{"device.Capture(1)"});
}

TEST(SwitchPage, HidesTheOldPageShowsTheNewOneWhileSwitching) {
  Calls calls;
  RecordingPage home(calls, "home"), a(calls, "a"), b(calls, "b");
  FakeTarget target(calls);
  target.pages = {&home, &a, &b};
  target.current = &home;

  EXPECT_EQ(SwitchPage(target, 2), 0);
  EXPECT_EQ(target.current, &b);
  EXPECT_EQ(calls.list, (std::vector<std::string>{"switching=1", "home.Show(0)", "b.Show(1)", "switching=0"}));

  calls.list.clear();
  target.pages[0] = nullptr;  // an empty entry: nothing is shown there
  SwitchPage(target, 0);
  EXPECT_EQ(target.current, nullptr);
  EXPECT_EQ(calls.list, (std::vector<std::string>{"switching=1", "b.Show(0)", "switching=0"}));

  calls.list.clear();
  SwitchPage(target, 1);  // from no page at all
  EXPECT_EQ(target.current, &a);
  EXPECT_EQ(calls.list, (std::vector<std::string>{"switching=1", "a.Show(1)", "switching=0"}));

  calls.list.clear();
  SwitchPage(target, 7);  // a tab without an entry
  EXPECT_EQ(target.current, nullptr);
  // The old page is hidden even though nothing replaces it, and the switching flag is still
  // lowered at the end.
  EXPECT_EQ(calls.list, (std::vector<std::string>{"switching=1", "a.Show(0)", "switching=0"}));
}

}  // namespace
}  // namespace zantrix::app
