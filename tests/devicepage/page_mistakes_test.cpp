// Modules in C that make the mistakes another author makes from the contract alone, on a page
// of their own: a plug-in whose Init fails after setting itself up, a card manager that calls
// its host in its final Release, and one whose capture thread runs on after Halt and past the
// page's end. The page takes back what the first added, refuses the others' late calls and
// names each in its log; nothing reaches a released object and no freed page is touched.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTreeWidgetItem>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devicepage/device_page.h"
#include "devicepage/toolbar_ids.h"
#include "logging/log_state.h"
#include "page_test_host.h"
#include "platform/clock.h"
#include "platform/module_loader.h"
#include "support/temp_dir.h"
#include "ui/page_tree.h"
#include "ui/pages/splitter_panel.h"
#include "ui/toolbar.h"
#include "zantrix/media.h"

namespace zantrix::devicepage::test {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

std::string Mistake(const std::string& name) { return std::string(ZX_MISTAKE_DIR) + "/" + name + ".dll"; }

// The page's lines for the start-up report (the terminal at start, stderr at close).
struct Report {
  explicit Report(TestHost& host) : host_(host) { host_.report = open_memstream(&text_, &size_); }
  ~Report() {
    if (host_.report) std::fclose(host_.report);
    host_.report = nullptr;
    std::free(text_);
  }
  std::string Text() {
    std::fflush(host_.report);
    return std::string(text_, size_);
  }

 private:
  TestHost& host_;
  char* text_ = nullptr;
  size_t size_ = 0;
};

// Every item of the tree, depth first, indented by two per level.
std::vector<std::string> TreeText(ui::PageTree* tree) {
  std::vector<std::string> out;
  std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* item, int depth) {
    out.push_back(std::string(2 * depth, ' ') + item->text(0).toStdString());
    for (int c = 0; c < item->childCount(); ++c) walk(item->child(c), depth + 1);
  };
  for (int i = 0; i < tree->topLevelItemCount(); ++i) walk(tree->topLevelItem(i), 0);
  return out;
}

// The plug-in's Init adds an item with a child, selects the child, asks for a button, starts
// a timer and lists a window, then fails. The page takes all of it back before it releases
// the plug-in; the next plug-in's item goes below "Plug-Ins" as if the first had never been.
TEST(PageMistakes, APlugInWhoseInitFailsLeavesNoTraceOnThePage) {
  struct Row {
    const char* module;
    const char* removed;
  };
  for (const Row& r :
       {Row{"FailPlugIn", "2 tree items, 1 timer, 1 window"}, Row{"FailPlugInNoTimer", "2 tree items, 1 window"}}) {
    SCOPED_TRACE(r.module);
    TestHost host;
    host.Place("PgCard1", 1);
    host.PlaceFile(Mistake(r.module), 3, "A.dll");
    host.Place("PgPlugIn1", 3, "B.dll");
    host.Scan();
    Report report(host);
    testing::internal::CaptureStderr();
    auto page = host.MakePage("PgCard1.dll");
    ASSERT_TRUE(page);

    EXPECT_EQ(TreeText(page->treeView()), (std::vector<std::string>{"Plug-Ins", "  PlugInOne"}));
    for (int32_t i = 0; i < page->treeItems().capacity(); ++i) {
      const TreeItemEntry* e = page->treeItems().At(i);
      if (e->item) {
        EXPECT_TRUE(!e->owner || e->owner == page->components().component(1)) << "entry " << i;
      }
    }
    EXPECT_TRUE(host.timers.empty()) << "the timer was stopped, and its reference given back";
    ASSERT_EQ(host.managed.size(), 2u);
    EXPECT_EQ(host.managed[0].operation, PageHost::kWindowAppend);
    EXPECT_EQ(host.managed[1].operation, PageHost::kWindowRemove);
    EXPECT_EQ(host.managed[1].provider, host.managed[0].provider);
    EXPECT_EQ(host.managed[1].key, host.managed[0].key);
    EXPECT_EQ(page->toolBar()->buttonCount(), 0) << "its button was refused: its Component was not known yet";
    const std::string removed =
        std::string("FailPlugIn: what it added before it was left out is removed: ") + r.removed;
    EXPECT_THAT(page->notes(), Contains("FailPlugIn: Init failed; plug-in skipped"));
    EXPECT_THAT(page->notes(), Contains(removed));
    EXPECT_THAT(report.Text(), HasSubstr("zantrix: " + removed + "\n"));

    // Showing the page and walking its tree reaches nothing of the plug-in that went.
    page->Show(1);
    for (QTreeWidgetItem* item = page->treeView()->FirstVisibleItem(); item; item = page->treeView()->itemBelow(item))
      page->treeView()->SelectItem(item);
    page->ForwardToPlugIns(1, 2, 3, 4, 5);
    page->Show(0);
    page.reset();
    EXPECT_THAT(testing::internal::GetCapturedStderr(), Not(HasSubstr("FailPlugIn: "))) << "a call reached it";
  }
}

// Its final Release, at the page's end, calls every service: each answers its refusal (0, or
// E_FAIL for the timer calls), nothing reaches the filter released before it, and the module
// is named once.
TEST(PageMistakes, EveryServiceRefusesACallFromAFinalReleaseAtTheEnd) {
  const std::vector<std::string> services = {
      "ForwardToFilters",  "ForwardMediaEvent", "ForwardMediaEvent2", "ForwardToPlugIns",   "AddTreeItem",
      "AddTreeItemFormat", "SelectTreeItem",    "EnterTreeItem",      "MoveInsertionPoint", "DeleteTreeItem",
      "DeleteOwnerItems",  "ToolbarButton",     "ManageWindow"};
  for (const char* module : {"LateCard", "LateCardKept"}) {
    SCOPED_TRACE(module);
    TestHost host;
    host.PlaceFile(Mistake(module), 1, "LateCard.dll");
    host.PlaceFile(std::string(ZX_FIXTURE_DIR) + "/CFrameFilter.dll", 2, "CFrameFilter.dll");
    host.Place("PgPlugIn1", 3);
    host.Scan();
    Report report(host);
    auto page = std::make_unique<DevicePage>(&host);
    ASSERT_EQ(
        page->Setup(&host, host.tabs, TestHost::Entry("LateCard.dll"), nullptr, 0, host.treeImages, host.toolImages),
        1);
    ASSERT_EQ(page->components().filterCount(), 1);
    testing::internal::CaptureStderr();
    page->End();
    const std::string told = testing::internal::GetCapturedStderr();
    for (const std::string& s : services) EXPECT_THAT(told, HasSubstr("LateCard: " + s + " answered 0\n"));
    const std::string eFail = std::to_string(static_cast<long>(zx::E_FAIL));
    EXPECT_THAT(told, HasSubstr("LateCard: StartTimer answered " + eFail + "\n"));
    EXPECT_THAT(told, HasSubstr("LateCard: StopTimer answered " + eFail + "\n"));
    EXPECT_TRUE(host.timers.empty());
    EXPECT_TRUE(host.managed.empty());
    const std::string text = report.Text();
    EXPECT_THAT(text, HasSubstr("zantrix: LateCard: called ForwardToFilters while its page was ending; refused\n"));
    EXPECT_EQ(text.find("called ", text.find("called ") + 1), std::string::npos) << "named once: " << text;
  }
}

// The run's log file in the test's folder while it lives, every level written.
struct LogFile {
  explicit LogFile(TestHost& host)
      : host_(host), old_(state_.Folder()), enable_(state_.enable.load()), level_(state_.level.load()) {
    state_.SetFolder(host.dir.path().c_str());
    state_.BuildFileName(platform::DefaultClock().Now());
    state_.enable = 1;
    state_.level = 7;
  }
  ~LogFile() {
    state_.SetFolder(old_.c_str());
    state_.enable = enable_;
    state_.level = level_;
  }
  std::string Text() const { return zantrix::test::ReadFile(host_.dir.File(state_.fileName())); }

 private:
  logging::LogState& state_ = logging::TheLogState();
  TestHost& host_;
  std::string old_;
  int32_t enable_, level_;
};

// Readable within ms, and then read.
bool FrameWithin(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, ms) != 1) return false;
  uint64_t n = 0;
  return read(fd, &n, sizeof n) == sizeof n;
}

// Its capture thread goes on after Halt, through a host it keeps a reference on: the page serves
// it while it lives and refuses it from its end on, and once the owner has freed the page the
// thread's calls are refused by the host services its reference keeps. The module is named
// once; the frames go on, and the thread's last Release frees the host services.
TEST(PageMistakes, ACaptureThreadThatRunsOnAfterHaltAndPastThePage) {
  TestHost host;
  host.PlaceFile(Mistake("RunOnCard"), 1, "RunOnCard.dll");
  host.PlaceFile(std::string(ZX_FIXTURE_DIR) + "/CFrameFilter.dll", 2, "CFrameFilter.dll");
  host.Scan();
  LogFile log(host);
  const int live = PageServices::Live();
  auto page = std::make_unique<DevicePage>(&host);
  ASSERT_EQ(
      page->Setup(&host, host.tabs, TestHost::Entry("RunOnCard.dll"), nullptr, 0, host.treeImages, host.toolImages), 1);
  ASSERT_EQ(page->mediaCount(), 1);
  const zx::ExtensionModule* card = page->components().module(0);
  auto stop = reinterpret_cast<void (*)()>(platform::FindExport(card->module, "RunOnCard_Stop"));
  ASSERT_NE(stop, nullptr);
  // The test's own subscription to the card's frames: each one is a step of its thread.
  int32_t count = 0;
  zx::MediaDescriptor* list[16] = {};
  page->components().cardManager()->GetMedia(&count, list);
  const ZxMediaStream* s = zx_media_stream_of(reinterpret_cast<const ZxMediaDescriptor*>(list[0]));
  ASSERT_TRUE(s && ZX_MEDIA_HAS(s, frames) && s->frames);
  ZxFrameSource* frames = s->frames;
  frames->vtbl->AddRef(frames);
  int32_t sub = -1, fd = -1;
  ASSERT_EQ(frames->vtbl->Subscribe(frames, nullptr, nullptr, &sub, &fd), ZX_S_OK);

  ASSERT_EQ(page->Capture(1), 1);
  ASSERT_EQ(page->Capture(2), 1);
  // After Halt returned: frames, and calls the page serves while this thread dispatches.
  QElapsedTimer clock;
  clock.start();
  int after = 0;
  while (after < 3 && clock.elapsed() < 10000) {
    QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    after += FrameWithin(fd, 0);
  }
  EXPECT_EQ(after, 3);
  page->End();
  page.reset();
  // Past the page: two frames more, each after the calls of the one before.
  EXPECT_TRUE(FrameWithin(fd, 10000));
  EXPECT_TRUE(FrameWithin(fd, 10000));
  EXPECT_EQ(PageServices::Live(), live + 1) << "kept by the thread's reference";
  stop();
  EXPECT_EQ(PageServices::Live(), live) << "freed by the card's last Release";
  frames->vtbl->Unsubscribe(frames, sub);
  frames->vtbl->Release(frames);
  // Named once, by the page while it ends or by its host services once it is gone, whichever
  // refused the thread first.
  const std::string text = log.Text();
  EXPECT_THAT(text, HasSubstr("] RunOnCard: called "));
  EXPECT_THAT(text, HasSubstr("; refused\r\n"));
  EXPECT_EQ(text.find("RunOnCard: called", text.find("RunOnCard: called") + 1), std::string::npos) << text;
}

// Its tables leave slots null that the page calls. The page is made all the same; every such
// slot is named once, in the pane, the log file and the start-up report, whether the page
// looks at it when it is handed the pointer or when it first calls it; the calls are skipped
// as the result rules allow (the button stays as it was, the selection may leave the item),
// however often they come, and nothing else of the module is named.
TEST(PageMistakes, NullSlotsAreNamedOnceAndTheirCallsSkipped) {
  TestHost host;
  host.PlaceFile(Mistake("SlotGapCard"), 1, "SlotGapCard.dll");
  host.Place("PgPlugIn1", 3);
  host.Scan();
  host.viewWindow = new ui::SplitterPanel(&host);
  LogFile log(host);
  Report report(host);
  auto page = host.MakePage("SlotGapCard.dll");
  ASSERT_TRUE(page);
  ASSERT_EQ(host.timers.size(), 2u) << "both timers run";

  page->Show(1);
  ui::PageTree* tree = page->treeView();
  QTreeWidgetItem* gap = tree->topLevelItem(0);
  QTreeWidgetItem* plugIns = tree->topLevelItem(1);
  ASSERT_EQ(gap->text(0).toStdString(), "Gap view");
  ASSERT_EQ(tree->SelectedItem(), gap);
  const uint32_t button = ToolbarCommandId(0, 0);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    page->RunTest();
    page->toolBar()->Click(button);
    EXPECT_FALSE(page->toolBar()->IsPressed(button)) << "put back as after a negative result";
    EXPECT_TRUE(tree->SelectItem(plugIns));
    EXPECT_EQ(tree->SelectedItem(), plugIns) << "without HideView the item may be left";
    EXPECT_TRUE(tree->SelectItem(gap));
    page->AttachViews(1);
    page->AttachViews(0);
    ASSERT_EQ(page->Capture(kCaptureStart), 1);
    ASSERT_EQ(page->Capture(kCaptureStop), 1);
  }

  const std::vector<std::string> named = {
      "SlotGapCard: its Component table has no RunTest (slot 8); that call is skipped",
      "SlotGapCard: its Component table has no OnCommand (slot 13); that call is skipped",
      "SlotGapCard: its Component table has no AddRef (slot 1); that call is skipped",
      "SlotGapCard: its Component table has no OnTimer (slot 14); that call is skipped",
      "SlotGapCard: its Component table has no HideView (slot 11); that call is skipped",
      "SlotGapCard: its ViewProvider table has no CreateView (slot 6); that call is skipped",
  };
  const std::vector<std::string> notes = page->notes();
  std::vector<std::string> gaps;
  for (const std::string& note : notes)
    if (note.find(" table has no ") != std::string::npos) gaps.push_back(note);
  EXPECT_THAT(gaps, ::testing::UnorderedElementsAreArray(named)) << "each once, nothing else";
  const std::string file = log.Text();
  const std::string told = report.Text();
  for (const std::string& line : named) {
    EXPECT_THAT(file, HasSubstr("SlotGapCard: " + line.substr(line.find(": ") + 2) + "\r\n"));
    EXPECT_THAT(told, HasSubstr("zantrix: " + line + "\n"));
  }
  page.reset();
}

}  // namespace
}  // namespace zantrix::devicepage::test
