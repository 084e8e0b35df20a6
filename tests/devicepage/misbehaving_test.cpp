// Extensions that break the contract while the page runs: the call is taken as failed with
// one line in the page's log, and the page stays usable. What set-up does with them is in
// misbehaving_extensions_test.cpp.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devicepage/device_page.h"
#include "devicepage/toolbar_ids.h"
#include "fixtures/recorder.h"
#include "page_test_host.h"
#include "ui/page_tree.h"
#include "ui/toolbar.h"

namespace zantrix::devicepage::test {
namespace {

namespace recorder = zantrix::test::recorder;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using V = std::vector<std::string>;

// Each test builds a page over fixture modules with Make, lets one of them throw, and then checks
// three things: the calls that still reached the others, the note left in the log, and that the
// page goes on working. The host is declared before the page, so the page is destroyed first.
class MisbehavingAtRunTime : public ::testing::Test {
 protected:
  // Filters are placed as F0.dll, F1.dll, ... so that the registry keeps the order given.
  void Make(const char* card, V filters, V plugIns) {
    recorder::Reset();
    host.Place(card, 1);
    // The number in the file name sets the place in the registry, so filters[0] is called before
    // filters[1].
    for (size_t i = 0; i < filters.size(); ++i) host.Place(filters[i], 2, "F" + std::to_string(i) + ".dll");
    for (const auto& p : plugIns) host.Place(p, 3);
    host.Scan();
    page = host.MakePage(std::string(card) + ".dll");
    ASSERT_TRUE(page);
    // Calls made during set-up are dropped here, so a test's expectations list only what the test
    // itself triggers.
    recorder::Clear();
  }
  void TearDown() override {
    // The page has to go before the count, because it holds the components; Reset comes last so
    // that it can't hide a leftover object.
    page.reset();
    EXPECT_EQ(recorder::LiveObjects(), 0);
    recorder::Reset();
  }
  TestHost host;
  std::unique_ptr<DevicePage> page;
};

TEST_F(MisbehavingAtRunTime, ThrowingFilterDoesNotStopTheOthers) {
  Make("PgCard1", {"PgFilterThrowValues", "PgFilter1All"}, {});
  const int32_t perMedia[1] = {3};
  // The filter that throws stands first, so the value 3 reaching the second one shows that the
  // loop goes on. The result stays 1.
  EXPECT_EQ(page->host()->ForwardToFilters(0, perMedia, 1), 1);
  EXPECT_THAT(recorder::CallsWithArgs(), ElementsAre("PgFilterThrowValues.OnMediaValues(throws)",
                                                     "PgFilter1All.OnMediaValues(count=1 values=3 arg=1)"));
  EXPECT_THAT(page->notes(), ElementsAre("FilterThrowValues: OnMediaValues threw; taken as failure"));
  EXPECT_EQ(page->host()->ForwardToFilters(0, nullptr, 1), 1) << "no values: nothing to forward";
}

TEST_F(MisbehavingAtRunTime, ThrowingHaltStillHaltsTheRestAndStops) {
  Make("PgCardThrowHalt", {"PgFilter1All"}, {"PgPlugIn1"});
  page->Capture(1);
  recorder::Clear();
  EXPECT_EQ(page->Capture(2), 1);
  // Every Halt comes before the first Unprepare, and the card that threw in Halt is still
  // unprepared with the rest.
  EXPECT_THAT(recorder::Calls(),
              ElementsAre("PgCardThrowHalt.Halt", "PgFilter1All.Halt", "PgPlugIn1.Halt", "PgCardThrowHalt.Unprepare",
                          "PgFilter1All.Unprepare", "PgPlugIn1.Unprepare"));
  EXPECT_THAT(page->notes(), ElementsAre("CardThrowHalt: Halt threw; taken as failure"));
  EXPECT_EQ(page->busy(), 0);
  // A new capture is accepted, so the failed Halt left no running state behind.
  EXPECT_EQ(page->Capture(1), 1);
}

TEST_F(MisbehavingAtRunTime, ThrowingCommandCountsAsAFailedOne) {
  Make("PgCard1", {}, {"PgPlugInThrowCommand"});
  // The card manager is component 0 and there are no filters, so the only plug-in is component 1.
  zx::Component* c = page->components().component(1);
  page->host()->ToolbarButton(c, 0, 0, "x", 1, 0);
  page->toolBar()->Click(ToolbarCommandId(1, 0));
  EXPECT_FALSE(page->toolBar()->IsPressed(ToolbarCommandId(1, 0))) << "put back as after a negative result";
  EXPECT_THAT(page->notes(), ElementsAre("PlugInThrowCommand: OnCommand threw; taken as failure"));
}

TEST_F(MisbehavingAtRunTime, ThrowingHideViewLetsTheSelectionGo) {
  Make("PgCard1", {}, {"PgPlugInThrowHide"});
  page->Show(1);
  zx::PlugIn* p = page->components().plugIn(0);
  ASSERT_EQ(page->host()->SelectTreeItem(p, 1, 0, 0, 0), 1);
  QTreeWidgetItem* plugIns = page->treeView()->topLevelItem(0);
  // Moving to the parent item makes the plug-in hide its view. The throw doesn't hold the
  // selection back.
  EXPECT_TRUE(page->treeView()->SelectItem(plugIns));
  EXPECT_EQ(page->treeView()->SelectedItem(), plugIns);
}

TEST_F(MisbehavingAtRunTime, ThrowingReleaseAtTeardownReleasesTheRest) {
  Make("PgCard1", {"PgFilter1All"}, {"PgPlugInThrowRelease"});
  // Destroying the page here lets the releases be counted in the test; the reset in TearDown then
  // finds nothing to do.
  page.reset();
  EXPECT_EQ(recorder::Count("PgFilter1All.Release"), 2);
  EXPECT_EQ(recorder::Count("PgCard1.Release"), 2);
}

// 16 copies of one filter take the card manager's output, so the plug-ins are components 17
// and 18, whose command ids are those of components 1 and 2.
TEST_F(MisbehavingAtRunTime, ComponentSeventeenClashesWithComponentOne) {
  recorder::Reset();
  host.Place("PgCard1", 1);
  for (int i = 0; i < 16; ++i) host.Place("PgFilter1All", 2, "PgF" + std::to_string(10 + i) + ".dll");
  host.Place("PgPlugIn1", 3);
  host.Scan();
  page = host.MakePage("PgCard1.dll");
  ASSERT_TRUE(page);
  // The card manager is 0, the filters are 1 to 16 and the one plug-in is 17, which makes 18.
  ASSERT_EQ(page->components().componentCount(), 18);
  zx::Component* c17 = page->components().component(17);
  page->host()->ToolbarButton(c17, 2, 0, "seventeen", 0, 0);
  ASSERT_EQ(page->toolBar()->CommandAt(0), 4550u);
  recorder::Clear();
  // Id 4550 fits both component 17 and component 1, so the command is given to neither, whether it
  // comes directly or through a click.
  EXPECT_EQ(page->OnToolbarCommand(4550), 0) << "the data value is not component 1";
  page->toolBar()->Click(4550);
  EXPECT_EQ(recorder::Count("PgPlugIn1.OnCommand"), 0);
  EXPECT_EQ(recorder::Count("PgFilter1All.OnCommand"), 0);
}

}  // namespace
}  // namespace zantrix::devicepage::test
