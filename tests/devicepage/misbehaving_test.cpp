// Extensions that break the contract get defined behaviour: the component is skipped (or the
// call taken as failed) with one line in the page's log, and the page stays usable.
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

struct Row {
  const char* why;
  const char* card;
  V filters;
  V plugIns;
  bool page;           // Setup answers 1
  int32_t components;  // when there is a page
  int32_t media;
  const char* note;    // a line of the page's log; null: none expected
};

TEST(MisbehavingExtensions, SkippedWithOneLineEach) {
  const Row rows[] = {
      {"card manager without CreateInstance", "PgCardNoCreate", {}, {}, false, 0, 0,
       "PgCardNoCreate: no CreateInstance export; no page"},
      {"CreateInstance that stores nothing", "PgCardNothing", {}, {}, false, 0, 0,
       "PgCardNothing: CreateInstance gave no object; no page"},
      {"card manager refusing Component", "PgCardRefuse", {}, {}, false, 0, 0,
       "PgCardRefuse: no Component interface; no page"},
      {"CreateInstance that throws", "PgCardThrowCreate", {}, {}, false, 0, 0,
       "PgCardThrowCreate: CreateInstance threw; no page"},
      {"card manager Init throws: its result is not looked at anyway", "PgCardThrowInit", {"PgFilter1All"}, {},
       true, 2, 1, "CardThrowInit: Init threw; taken as failure"},
      {"GetMedia throws: no outputs", "PgCardThrowMedia", {"PgFilter1All"}, {"PgPlugIn1"}, true, 2, 0,
       "CardThrowMedia: GetMedia threw; taken as failure"},
      {"20 outputs are clipped to 16", "PgCard20", {"PgFilter1All"}, {}, true, 2, 16,
       "CardTwenty: reports 20 media outputs; the page takes 16"},
      {"a negative media count is none", "PgCardNeg", {"PgFilter1All"}, {}, true, 1, 0,
       "CardNeg: reports -2 media outputs; the page takes 0"},
      {"filter without GetInputMediaInfos", "PgCard1", {"FixFilterNoInfos"}, {}, true, 1, 1,
       "FixFilterNoInfos: no GetInputMediaInfos export; filter skipped"},
      {"filter refusing Component", "PgCard1", {"PgFilterRefuse", "PgFilter1All"}, {}, true, 2, 1,
       "FilterRefuse: no Component interface; filter skipped"},
      {"filter CreateInstance that stores nothing", "PgCard1", {"PgFilterNothing"}, {}, true, 1, 1,
       "FilterNothing: CreateInstance gave no object; filter skipped"},
      {"GetInputMediaInfos that throws", "PgCard1", {"PgFilterThrowInfos"}, {}, true, 1, 1,
       "FilterThrowInfos: GetInputMediaInfos threw; taken as failure"},
      {"more than 32 values: the first 32 count", "PgCard1", {"PgFilterValues40"}, {}, true, 2, 1, nullptr},
      {"a negative value count is none", "PgCard1", {"PgFilterValuesNeg"}, {}, true, 1, 1, nullptr},
      {"plug-in without CreateInstance", "PgCard1", {}, {"FixNoCreate"}, true, 1, 1,
       "FixNoCreate: no CreateInstance export; plug-in skipped"},
      {"plug-in CreateInstance that stores nothing", "PgCard1", {}, {"PgPlugInNothing"}, true, 1, 1,
       "PlugInNothing: CreateInstance gave no object; plug-in skipped"},
      {"plug-in Init that throws", "PgCard1", {}, {"PgPlugInThrowInit", "PgPlugIn1"}, true, 2, 1,
       "PlugInThrowInit: Init threw; plug-in skipped"},
      {"plug-in Init that fails", "PgCard1", {}, {"PgPlugIn2Fail"}, true, 1, 1,
       "PlugInFail: Init failed; plug-in skipped"},
      {"plug-in refusing Component after its Init", "PgCard1", {}, {"PgPlugInRefuse"}, true, 1, 1,
       "PlugInRefuse: no Component interface; plug-in skipped"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    recorder::Reset();
    {
      TestHost host;
      host.Place(r.card, 1);
      for (const auto& f : r.filters) host.Place(f, 2);
      for (const auto& p : r.plugIns) host.Place(p, 3);
      host.Scan();
      auto page = std::make_unique<DevicePage>(&host);
      int32_t ok = page->Setup(&host, host.tabs, TestHost::Entry(std::string(r.card) + ".dll"), nullptr, 0,
                               host.treeImages, host.toolImages);
      EXPECT_EQ(ok, r.page ? 1 : 0);
      if (r.note) {
        EXPECT_THAT(page->notes(), Contains(r.note));
      } else {
        EXPECT_TRUE(page->notes().empty()) << page->notes().front();
      }
      if (r.page) {
        EXPECT_EQ(page->components().componentCount(), r.components);
        EXPECT_EQ(page->mediaCount(), r.media);
        EXPECT_EQ(host.tabs->count(), 2);
        // Still usable: commands run and the tree answers.
        EXPECT_EQ(page->RunTest(), 1);
        EXPECT_EQ(page->host()->AddTreeItem(nullptr, 0, "still here", 9, 9, 9), 1);
      } else {
        EXPECT_EQ(host.tabs->count(), 1) << "no tab for a page that is not made";
        EXPECT_EQ(page->treeView(), nullptr);
      }
      page.reset();
    }
    EXPECT_EQ(recorder::LiveObjects(), 0) << "nothing leaked";
  }
}

class MisbehavingAtRunTime : public ::testing::Test {
 protected:
  // Filters are placed as F0.dll, F1.dll, ... so that the registry keeps the order given.
  void Make(const char* card, V filters, V plugIns) {
    recorder::Reset();
    host.Place(card, 1);
    for (size_t i = 0; i < filters.size(); ++i) host.Place(filters[i], 2, "F" + std::to_string(i) + ".dll");
    for (const auto& p : plugIns) host.Place(p, 3);
    host.Scan();
    page = host.MakePage(std::string(card) + ".dll");
    ASSERT_TRUE(page);
    recorder::Clear();
  }
  void TearDown() override {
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
  EXPECT_EQ(page->host()->ForwardToFilters(0, perMedia, 1), 1);
  EXPECT_THAT(recorder::CallsWithArgs(),
              ElementsAre("PgFilterThrowValues.OnMediaValues(throws)", "PgFilter1All.OnMediaValues(count=1 values=3 arg=1)"));
  EXPECT_THAT(page->notes(), ElementsAre("FilterThrowValues: OnMediaValues threw; taken as failure"));
  EXPECT_EQ(page->host()->ForwardToFilters(0, nullptr, 1), 1) << "no values: nothing to forward";
}

TEST_F(MisbehavingAtRunTime, ThrowingHaltStillHaltsTheRestAndStops) {
  Make("PgCardThrowHalt", {"PgFilter1All"}, {"PgPlugIn1"});
  page->Capture(1);
  recorder::Clear();
  EXPECT_EQ(page->Capture(2), 1);
  EXPECT_THAT(recorder::Calls(),
              ElementsAre("PgCardThrowHalt.Halt", "PgFilter1All.Halt", "PgPlugIn1.Halt", "PgCardThrowHalt.Unprepare",
                          "PgFilter1All.Unprepare", "PgPlugIn1.Unprepare"));
  EXPECT_THAT(page->notes(), ElementsAre("CardThrowHalt: Halt threw; taken as failure"));
  EXPECT_EQ(page->busy(), 0);
  EXPECT_EQ(page->Capture(1), 1);
}

TEST_F(MisbehavingAtRunTime, ThrowingCommandCountsAsAFailedOne) {
  Make("PgCard1", {}, {"PgPlugInThrowCommand"});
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
  EXPECT_TRUE(page->treeView()->SelectItem(plugIns));
  EXPECT_EQ(page->treeView()->SelectedItem(), plugIns);
}

TEST_F(MisbehavingAtRunTime, ThrowingReleaseAtTeardownReleasesTheRest) {
  Make("PgCard1", {"PgFilter1All"}, {"PgPlugInThrowRelease"});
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
  ASSERT_EQ(page->components().componentCount(), 18);
  zx::Component* c17 = page->components().component(17);
  page->host()->ToolbarButton(c17, 2, 0, "seventeen", 0, 0);
  ASSERT_EQ(page->toolBar()->CommandAt(0), 4550u);
  recorder::Clear();
  EXPECT_EQ(page->OnToolbarCommand(4550), 0) << "the data value is not component 1";
  page->toolBar()->Click(4550);
  EXPECT_EQ(recorder::Count("PgPlugIn1.OnCommand"), 0);
  EXPECT_EQ(recorder::Count("PgFilter1All.OnCommand"), 0);
}

}  // namespace
}  // namespace zantrix::devicepage::test
