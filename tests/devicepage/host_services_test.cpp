// The services a device page offers its extensions: tree items, tool bar buttons, timers,
// windows, and the command and tree routing that goes with them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTreeWidgetItem>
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
using ::testing::ElementsAre;
using V = std::vector<std::string>;

// Drives the page's host services through the interface an extension holds and checks the effect
// in the page's tree, its entry table, its tool bar and the test host. SetUp builds a page from
// one card manager, two filters and a plug-in, then empties the tree and the call record, so that
// a test sees only what it did itself. Tests add items through Add, read the tree back through
// Texts and count the table through InUse, because a deletion has to clear both. The recorder is
// shared between tests, so TearDown ends the page before it wipes the calls that the page's end
// recorded.
class HostServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    recorder::Reset();
    host.Place("PgCard3", 1);
    host.Place("PgFilter1All", 2);
    host.Place("PgFilter3Some", 2);
    host.Place("PgPlugIn1", 3);
    host.Scan();
    page = host.MakePage("PgCard3.dll");
    ASSERT_TRUE(page);
    h = page->host();
    tree = page->treeView();
    // Start from an empty tree at the root.
    h->DeleteOwnerItems(nullptr);
    // Deletion goes by owner, so the plug-in's items need a call of their own.
    h->DeleteOwnerItems(page->components().plugIn(0));
    recorder::Clear();
  }
  void TearDown() override {
    page.reset();
    recorder::Reset();
  }
  int32_t Add(void* owner, const char* text, int32_t k1 = 0, int32_t k2 = 0, int32_t k3 = 0) {
    return h->AddTreeItem(owner, 1, text, k1, k2, k3);
  }
  // Walks depth first and indents by two spaces for each level, so that one flat list shows both
  // order and nesting.
  V Texts() const {
    V out;
    std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* item, int depth) {
      out.push_back(std::string(depth * 2, ' ') + item->text(0).toStdString());
      for (int c = 0; c < item->childCount(); ++c) walk(item->child(c), depth + 1);
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i) walk(tree->topLevelItem(i), 0);
    return out;
  }
  // Counts entries whose item is set over the whole capacity, because a freed entry keeps its
  // place in the table with a null item. Next to Texts this shows entries that outlived their
  // items.
  int InUse() const {
    int n = 0;
    for (int32_t i = 0; i < page->treeItems().capacity(); ++i) n += page->treeItems().At(i)->item != nullptr;
    return n;
  }

  TestHost host;
  std::unique_ptr<DevicePage> page;
  zx::HostServices* h = nullptr;
  ui::PageTree* tree = nullptr;
  // Only the addresses are used, as two distinct owner keys; the values play no part.
  int ownerA = 0, ownerB = 0;
};

TEST_F(HostServicesTest, HundredTwentyNineItemsGrowTheTableOnce) {
  for (int i = 0; i < 129; ++i) ASSERT_EQ(Add(&ownerA, "item", i), 1);
  EXPECT_EQ(page->treeItems().capacity(), 256);
  // The 129th item has key 128 and sits just past the first 128 entries, so this lookup depends on
  // the grown part of the table.
  int32_t last = page->treeItems().Find(&ownerA, 128, 0, 0);
  EXPECT_EQ(last, 128);
  EXPECT_EQ(ui::PageTree::DataOf(page->treeItems().At(last)->item), 128) << "the data value is the entry index";
  // A freed entry is the next one taken.
  ASSERT_EQ(h->DeleteTreeItem(&ownerA, 7, 0, 0), 1);
  ASSERT_EQ(Add(&ownerB, "again"), 1);
  EXPECT_EQ(page->treeItems().Find(&ownerB, 0, 0, 0), 7);
}

TEST_F(HostServicesTest, DeleteTwiceFindsOnceAndChangesNothingTheSecondTime) {
  Add(&ownerA, "one", 1);
  Add(&ownerA, "two", 2);
  EXPECT_EQ(h->DeleteTreeItem(&ownerA, 1, 0, 0), 1);
  V after = Texts();
  // The first call freed the entry, so the key is no longer found and the answer is 0.
  EXPECT_EQ(h->DeleteTreeItem(&ownerA, 1, 0, 0), 0);
  EXPECT_EQ(Texts(), after);
  EXPECT_THAT(after, ElementsAre("two"));
  EXPECT_EQ(h->SelectTreeItem(&ownerA, 1, 1, 0, 0), 0);
  EXPECT_EQ(h->EnterTreeItem(&ownerA, 1, 0, 0), 0);
}

TEST_F(HostServicesTest, DeletingAnEnteredItemTakesItsChildrenAndTheirEntries) {
  Add(&ownerA, "root");
  Add(&ownerA, "parent", 1);
  // Entering makes parent the insertion point, so the next items become its children whoever owns
  // them.
  ASSERT_EQ(h->EnterTreeItem(&ownerA, 1, 0, 0), 1);
  Add(&ownerB, "child1", 1);
  Add(&ownerB, "child2", 2);
  h->MoveInsertionPoint(0);  // into child2
  Add(&ownerB, "grandchild", 3);
  EXPECT_THAT(Texts(), ElementsAre("root", "parent", "  child1", "  child2", "    grandchild"));
  EXPECT_EQ(InUse(), 5);
  // The insertion point is inside child2 here, so the deletion takes away the very item that new
  // items would go under. Neither the insertion point nor the last inserted item may go on
  // pointing into the deleted subtree.
  ASSERT_EQ(h->DeleteTreeItem(&ownerA, 1, 0, 0), 1);
  EXPECT_THAT(Texts(), ElementsAre("root"));
  EXPECT_EQ(InUse(), 1) << "the children's entries are freed with them";
  EXPECT_EQ(h->SelectTreeItem(&ownerB, 1, 2, 0, 0), 0);
  EXPECT_EQ(page->insertionParent(), nullptr) << "back at the parent of the item it was in";
  EXPECT_EQ(page->lastInsertedItem(), nullptr) << "the last item went with the subtree";
  // The page goes on as if nothing had happened there.
  h->MoveInsertionPoint(0);
  // There is no last item to step into, so the move above leaves the insertion point at the root
  // and this item becomes a sibling of root, not its child.
  Add(&ownerA, "later");
  EXPECT_THAT(Texts(), ElementsAre("root", "later"));
}

TEST_F(HostServicesTest, InsertionPointMoves) {
  Add(&ownerA, "a");
  // Argument 0 steps into the item added last, here a, and 1 steps out to the parent. So a1 and a2
  // land under a, and b is back at the root.
  EXPECT_EQ(h->MoveInsertionPoint(0), 0);
  Add(&ownerA, "a1", 1);
  Add(&ownerA, "a2", 2);
  EXPECT_EQ(h->MoveInsertionPoint(1), 0);
  Add(&ownerA, "b", 3);
  h->MoveInsertionPoint(1);
  h->MoveInsertionPoint(1);  // at the root it stays there
  Add(&ownerA, "c", 4);
  EXPECT_THAT(Texts(), ElementsAre("a", "  a1", "  a2", "b", "c"));
}

TEST_F(HostServicesTest, DeleteOwnerItemsAtTheRootAndBelowOthers) {
  Add(&ownerA, "a-first", 1);
  Add(&ownerB, "b");
  h->MoveInsertionPoint(0);
  Add(&ownerA, "a-below-b", 2);
  h->MoveInsertionPoint(0);
  Add(&ownerB, "b-below-a");
  h->MoveInsertionPoint(1);
  h->MoveInsertionPoint(1);
  Add(&ownerA, "a-last", 3);
  // ownerA has items at the root on both sides of b and one inside b. The item b-below-a goes too,
  // although ownerB owns it, because its parent is deleted; of the five items only b is left.
  EXPECT_EQ(h->DeleteOwnerItems(&ownerA), 1);
  EXPECT_THAT(Texts(), ElementsAre("b"));
  EXPECT_EQ(InUse(), 1);
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(page->treeItems().Find(&ownerA, k, 0, 0), -1);
}

TEST_F(HostServicesTest, FormattedTextIsCutAt127Characters) {
  std::string longText(300, 'x');
  EXPECT_EQ(h->AddTreeItemFormat(&ownerA, 1, 0, 0, 0, "%s-%d", longText.c_str(), 5), 1);
  EXPECT_EQ(h->AddTreeItemFormat(&ownerA, 1, 1, 0, 0, "n=%d %s", 42, "ok"), 1);
  EXPECT_EQ(h->AddTreeItemFormat(&ownerA, 1, 2, 0, 0, nullptr), 1);
  EXPECT_EQ(h->AddTreeItem(&ownerA, 1, nullptr, 3, 0, 0), 1);
  // The 300 letters, the dash and the 5 make 302 characters, of which 127 are kept, so the dash
  // and the number are lost. A null format and a null text both give an item with empty text.
  EXPECT_THAT(Texts(), ElementsAre(std::string(127, 'x'), "n=42 ok", "", ""));
}

TEST_F(HostServicesTest, SelectWithZeroScrollsWithoutSelecting) {
  Add(&ownerA, "a", 1);
  Add(&ownerA, "b", 2);
  // The answer is 1 because the item was found; it does not say that the selection changed.
  EXPECT_EQ(h->SelectTreeItem(&ownerA, 0, 2, 0, 0), 1);
  EXPECT_EQ(tree->SelectedItem(), nullptr);
  EXPECT_EQ(h->SelectTreeItem(&ownerA, 1, 2, 0, 0), 1);
  EXPECT_EQ(tree->SelectedItem()->text(0), "b");
}

TEST_F(HostServicesTest, TimersAndWindowsGoToTheMainWindow) {
  for (int i = 0; i < 32; ++i) ASSERT_EQ(h->StartTimer(&ownerA, i, 10), zx::S_OK);
  // Timers 0 to 31 fill all 32 places, so even an id not used before is refused.
  EXPECT_EQ(h->StartTimer(&ownerA, 99, 10), zx::E_FAIL) << "the 33rd timer";
  EXPECT_EQ(h->StopTimer(&ownerA, 5), zx::S_OK);
  EXPECT_EQ(h->StopTimer(&ownerA, 5), zx::E_FAIL);
  EXPECT_EQ(h->ManageWindow(&ownerB, 1, 2, 3), 0);
  ASSERT_EQ(host.managed.size(), 1u);
  EXPECT_EQ(host.managed[0].provider, &ownerB);
  EXPECT_EQ(host.managed[0].arg, 3);
  EXPECT_EQ(h->ForwardToPlugIns(1, 2, 3, 4, 5), 0);
  EXPECT_THAT(recorder::CallsWithArgs(), ElementsAre("PgPlugIn1.OnHostEvent(1,2,3,4,5)"));
}

// --- tool bar ---------------------------------------------------------------------------

TEST_F(HostServicesTest, ButtonOfComponentTwoIsCommand4553AndReachesIt) {
  zx::Component* c2 = page->components().component(2);  // the second filter
  EXPECT_EQ(h->ToolbarButton(c2, 1, 0, "Two", 0, 0), 0);
  ui::Toolbar* bar = page->toolBar();
  // Ids run in fours from 4544, and component 0 is the card manager, so button 1 of the second
  // filter is 4544 + 2 * 4 + 1 = 4553.
  ASSERT_EQ(bar->IndexOfCommand(4553), 0);
  EXPECT_EQ(bar->Data(4553), reinterpret_cast<quintptr>(c2));
  recorder::Clear();
  EXPECT_EQ(page->OnToolbarCommand(4553), 1);
  bar->Click(4553);
  EXPECT_THAT(recorder::CallsWithArgs(), ElementsAre("PgFilter3Some.OnCommand(1,0)", "PgFilter3Some.OnCommand(1,0)"));
  // A pointer that is none of the page's components adds nothing.
  EXPECT_EQ(h->ToolbarButton(reinterpret_cast<zx::Component*>(&ownerA), 0, 0, "x", 0, 0), 0);
  // ToolbarButton answered 0 for the added button and for the refused one alike, so only the count
  // tells them apart.
  EXPECT_EQ(bar->buttonCount(), 1);
  // The tool bar is sized to its buttons plus 10 and 4.
  QSize max = bar->MaximumButtonsSize();
  EXPECT_EQ(bar->size(), QSize(max.width() + 10, max.height() + 4));
}

TEST_F(HostServicesTest, ButtonsAfterTheFifthGoToPositionFive) {
  zx::Component* c0 = page->components().component(0);
  zx::Component* c1 = page->components().component(1);
  for (int i = 0; i < 4; ++i) h->ToolbarButton(c0, i, 0, "c0", 0, 0);
  for (int i = 0; i < 3; ++i) h->ToolbarButton(c1, i, 0, "c1", 0, 0);
  ui::Toolbar* bar = page->toolBar();
  std::vector<uint32_t> ids;
  for (int i = 0; i < bar->buttonCount(); ++i) ids.push_back(bar->CommandAt(i));
  // The first five buttons fill positions 0 to 4. 4549 then goes in at position 5, and 4550 goes
  // in at the same position and pushes 4549 to 6.
  EXPECT_THAT(ids, ElementsAre(4544, 4545, 4546, 4547, 4548, 4550, 4549));
}

TEST_F(HostServicesTest, CheckStyleButtonsAndFailingCommands) {
  zx::Component* c0 = page->components().component(0);
  ui::Toolbar* bar = page->toolBar();
  h->ToolbarButton(c0, 0, 0, "check", 1, 0);
  h->ToolbarButton(c0, 1, 0, "plain", 0, 0);
  bar->Click(4544);
  EXPECT_TRUE(bar->IsPressed(4544));
  EXPECT_EQ(recorder::Last("PgCard3.OnCommand")->args, "0,1") << "OnCommand sees the state after the click";
  recorder::SetResult("PgCard3.OnCommand", zx::E_FAIL);
  bar->Click(4544);  // toggles out, the failure puts it back in
  EXPECT_TRUE(bar->IsPressed(4544));
  EXPECT_EQ(recorder::Last("PgCard3.OnCommand")->args, "0,0");
  bar->Click(4545);  // a plain button whose command fails stays pressed
  EXPECT_TRUE(bar->IsPressed(4545));
  // Set-state mode: the low 16 bits of pressed; image, text and style are ignored.
  h->ToolbarButton(c0, 0x10000 | 1, 9, "ignored", 1, 0x10000);
  // 0x10000 is not zero, but its low 16 bits are, so the button comes out. In the second argument
  // the same bit asks for set-state mode and the low bits name button 1.
  EXPECT_FALSE(bar->IsPressed(4545));
  h->ToolbarButton(c0, 0x10000 | 1, 9, nullptr, 0, 1);
  EXPECT_TRUE(bar->IsPressed(4545));
  EXPECT_EQ(bar->buttonCount(), 2);
}

TEST_F(HostServicesTest, CommandForAnotherComponentsIdDoesNothing) {
  // A button whose data value is not the component at the decoded index: the component-17
  // clash, where the id names component 1.
  zx::Component* c1 = page->components().component(1);
  // 4548 is 4544 + 1 * 4 + 0, button 0 of component 1, which is added only on the next line.
  EXPECT_EQ(page->OnToolbarCommand(4548), 0) << "no such button";
  h->ToolbarButton(c1, 0, 0, "c1", 0, 0);
  EXPECT_EQ(page->OnToolbarCommand(ToolbarCommandId(17, 0)), 1) << "17 folds onto component 1";
  recorder::Clear();
  // The page has four components, indexes 0 to 3, so index 5 names none of them and no extension
  // is called.
  EXPECT_EQ(page->OnToolbarCommand(ToolbarCommandId(5, 0)), 0);
  EXPECT_TRUE(recorder::Calls().empty());
}

}  // namespace
}  // namespace zantrix::devicepage::test
