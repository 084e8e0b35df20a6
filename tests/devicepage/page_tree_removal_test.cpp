// A selected tree item that an extension deletes: the page hides the view of the item that
// goes and shows the view of the item the selection moves to.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTreeWidgetItem>
#include <string>

#include "devicepage/device_page.h"
#include "fixtures/recorder.h"
#include "page_test_host.h"
#include "ui/page_tree.h"

namespace zantrix::devicepage::test {
namespace {

namespace recorder = zantrix::test::recorder;
using ::testing::ElementsAre;

std::string Text(const QTreeWidgetItem* item) { return item ? item->text(0).toStdString() : "none"; }

class PageTreeRemovalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    recorder::Reset();
    host.Place("PgCard1", 1);
    host.Place("PgPlugIn1", 3);
    host.Scan();
    page = host.MakePage("PgCard1.dll");
    ASSERT_TRUE(page);
    h = page->host();
    card = page->components().component(0);
    plugIn = page->components().plugIn(0);
    // At the root after "Plug-Ins": the card's view, then a second view of the plug-in's.
    ASSERT_EQ(h->AddTreeItem(card, 1, "card view", 1, 0, 0), 1);
    ASSERT_EQ(h->AddTreeItem(plugIn, 1, "plug-in view", 5, 6, 7), 1);
    page->Show(1);
  }
  void TearDown() override {
    page.reset();
    recorder::Reset();
  }

  TestHost host;
  std::unique_ptr<DevicePage> page;
  zx::HostServices* h = nullptr;
  void* card = nullptr;
  void* plugIn = nullptr;
};

TEST_F(PageTreeRemovalTest, DeletingTheSelectedItemHidesItsViewAndShowsTheNextOne) {
  ASSERT_EQ(h->SelectTreeItem(plugIn, 1, 5, 6, 7), 1);
  recorder::Clear();
  EXPECT_EQ(h->DeleteTreeItem(plugIn, 5, 6, 7), 1);
  EXPECT_THAT(recorder::CallsWithArgs(),
              ElementsAre("PgPlugIn1.HideView", "PgCard1.ShowView(16962,210,40,790,540,1,0,0)"));
  EXPECT_EQ(Text(page->treeView()->SelectedItem()), "card view");

  recorder::Clear();
  EXPECT_EQ(h->DeleteOwnerItems(card), 1);
  EXPECT_THAT(recorder::Calls(), ElementsAre("PgCard1.HideView")) << "the heir, \"Plug-Ins\", has no owner";
  EXPECT_EQ(Text(page->treeView()->SelectedItem()), "Plug-Ins");
}

// The item goes whatever its owner says; the selection is then none and no view is shown.
TEST_F(PageTreeRemovalTest, ARefusingHideViewLeavesNoSelection) {
  ASSERT_EQ(h->SelectTreeItem(card, 1, 1, 0, 0), 1);
  recorder::SetResult("PgCard1.HideView", 0);
  recorder::Clear();
  EXPECT_EQ(h->DeleteOwnerItems(card), 1);
  EXPECT_THAT(recorder::Calls(), ElementsAre("PgCard1.HideView"));
  EXPECT_EQ(page->treeView()->SelectedItem(), nullptr);
  EXPECT_EQ(h->SelectTreeItem(card, 1, 1, 0, 0), 0) << "the item is gone";

  recorder::Clear();
  ASSERT_EQ(h->SelectTreeItem(plugIn, 1, 5, 6, 7), 1);
  EXPECT_THAT(recorder::CallsWithArgs(), ElementsAre("PgPlugIn1.ShowView(16962,210,40,790,540,5,6,7)"))
      << "from no selection only the new view is shown";
}

// An owner that deletes its own item from inside the HideView the deletion causes.
TEST_F(PageTreeRemovalTest, AViewThatDeletesTheGoingItemWhileToldLeavesNothingDangling) {
  ASSERT_EQ(h->SelectTreeItem(plugIn, 1, 5, 6, 7), 1);
  int nested = 0;
  recorder::OnCall("PgPlugIn1.HideView", [&](const recorder::Call&) {
    if (nested++ == 0) {
      EXPECT_EQ(h->DeleteTreeItem(plugIn, 5, 6, 7), 1);
    }
  });
  EXPECT_EQ(h->DeleteTreeItem(plugIn, 5, 6, 7), 1);
  recorder::OnCall("PgPlugIn1.HideView", {});
  EXPECT_EQ(h->DeleteTreeItem(plugIn, 5, 6, 7), 0);
  EXPECT_EQ(page->treeView()->topLevelItemCount(), 2);
}

}  // namespace
}  // namespace zantrix::devicepage::test
