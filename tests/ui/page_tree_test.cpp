// A page tree's selection: every gesture that would change it asks the sink first, with the old
// and the new item and their data, and a refusal keeps the old selection.
#include "ui/page_tree.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace zantrix::ui {
namespace {

// The notice is copied field by field, so it can still be compared after the items are gone. By
// then the pointers may dangle and must not be dereferenced.
struct Told {
  QTreeWidgetItem* oldItem;
  intptr_t oldData;
  QTreeWidgetItem* newItem;
  intptr_t newData;
};

class RecordingSink : public TreeNotificationSink {
 public:
  // Records first, then runs the hook, then writes the answer. A selection made inside the hook
  // comes back in here and appends its own entry, so the outer question stays ahead of the nested
  // one in the list.
  void TreeSelChanging(const ui::TreeSelChanging& n, int32_t* result) override {
    told.push_back({n.oldItem, n.oldData, n.newItem, n.newData});
    if (during) during(n);
    *result = answer;
  }
  std::vector<Told> told;
  // 0 agrees to the change; the tests use 1 to refuse it.
  int32_t answer = 0;
  std::function<void(const ui::TreeSelChanging&)> during;
};

// Alpha, Beta (open, with two children), Gamma, Delta; room to spare below them.
struct Tree {
  Tree() : tree(nullptr, &sink) {
    tree.resize(240, 400);
    Add(nullptr, "Alpha", 10);
    QTreeWidgetItem* beta = Add(nullptr, "Beta", 20);
    Add(beta, "Beta one", 21);
    Add(beta, "Beta two", 22);
    Add(nullptr, "Gamma", 30);
    Add(nullptr, "Delta", 40);
    tree.expandAll();
    tree.show();
  }
  QTreeWidgetItem* Add(QTreeWidgetItem* parent, const char* text, intptr_t data) {
    auto* item = new QTreeWidgetItem;
    item->setText(0, QString::fromUtf8(text));
    PageTree::SetData(item, data);
    if (parent)
      parent->addChild(item);
    else
      tree.addTopLevelItem(item);
    // The map keeps plain pointers and isn't updated when an item is deleted. After that an entry
    // is good only for comparing addresses.
    items[text] = item;
    return item;
  }
  // An empty name stands for no item and gives null. A misspelt name makes at() throw instead of
  // quietly adding a null entry.
  QTreeWidgetItem* operator[](const std::string& name) { return name.empty() ? nullptr : items.at(name); }
  QPoint At(const std::string& name) { return tree.visualItemRect((*this)[name]).center(); }
  // Delta is the last row, so a point 40 pixels below its bottom edge hits no item. This relies on
  // the 400 pixel height leaving room there.
  QPoint Empty() { return tree.visualItemRect(items.at("Delta")).bottomLeft() + QPoint(40, 40); }
  void Click(Qt::MouseButton button, QPoint at, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // Item views take mouse input on their viewport, and visualItemRect uses viewport coordinates
    // too, whereas key events go to the tree itself.
    QTest::mouseClick(tree.viewport(), button, mods, at);
  }
  void Key(Qt::Key key) { QTest::keyClick(&tree, key); }

  // Declared before the tree, whose constructor takes its address. Members are destroyed in
  // reverse order, so the sink also outlives the tree.
  RecordingSink sink;
  PageTree tree;
  std::map<std::string, QTreeWidgetItem*> items;
};

std::string Name(QTreeWidgetItem* item) { return item ? item->text(0).toStdString() : std::string("none"); }

// One row of the table: the starting selection, the action, and the selection expected after each
// answer. The names are looked up in a fresh Tree, and an empty string means no item.
struct Gesture {
  const char* what;
  const char* from;     // selected before
  const char* to;       // told as the new item, selected when agreed ("" = none)
  const char* refused;  // selected after a refusal: from, except where the old item goes
  std::function<void(Tree&)> act;
};

const std::vector<Gesture>& Gestures() {
  static const std::vector<Gesture> rows = {
      {"left press on an item", "Alpha", "Gamma", "Alpha", [](Tree& t) { t.Click(Qt::LeftButton, t.At("Gamma")); }},
      {"left press on the empty area", "Alpha", "", "Alpha", [](Tree& t) { t.Click(Qt::LeftButton, t.Empty()); }},
      {"right press", "Alpha", "Gamma", "Alpha", [](Tree& t) { t.Click(Qt::RightButton, t.At("Gamma")); }},
      {"middle press", "Alpha", "Gamma", "Alpha", [](Tree& t) { t.Click(Qt::MiddleButton, t.At("Gamma")); }},
      {"Ctrl+press on the selected item", "Alpha", "", "Alpha",
       [](Tree& t) { t.Click(Qt::LeftButton, t.At("Alpha"), Qt::ControlModifier); }},
      // Qt selects a press on the selected item at its release; moving in between selects nothing.
      {"press on the selected item, release on another", "Alpha", "Gamma", "Alpha",
       [](Tree& t) {
         QTest::mousePress(t.tree.viewport(), Qt::LeftButton, {}, t.At("Alpha"));
         for (const char* over : {"Beta", "Beta two", "Gamma"}) {
           // Built by hand so that the event reports the left button as still held during the
           // move, as in a real drag.
           QMouseEvent move(QEvent::MouseMove, t.At(over), t.tree.viewport()->mapToGlobal(t.At(over)), Qt::NoButton,
                            Qt::LeftButton, Qt::NoModifier);
           QApplication::sendEvent(t.tree.viewport(), &move);
         }
         QTest::mouseRelease(t.tree.viewport(), Qt::LeftButton, {}, t.At("Gamma"));
       }},
      {"closing the branch over the selected item", "Beta one", "Beta", "Beta one",
       [](Tree& t) { t.tree.collapseItem(t["Beta"]); }},
      {"Left closing the branch over the selected item", "Beta two", "Beta", "Beta two",
       [](Tree& t) {
         // NoUpdate moves only the cursor to Beta and leaves Beta two selected. The Left key then
         // acts on Beta and closes it, and the selection has to leave the hidden child.
         t.tree.setCurrentItem(t["Beta"], 0, QItemSelectionModel::NoUpdate);
         t.Key(Qt::Key_Left);
       }},
      {"Down", "Alpha", "Beta", "Alpha", [](Tree& t) { t.Key(Qt::Key_Down); }},
      {"Up into an open branch", "Gamma", "Beta two", "Gamma", [](Tree& t) { t.Key(Qt::Key_Up); }},
      {"Right into a child", "Beta", "Beta one", "Beta", [](Tree& t) { t.Key(Qt::Key_Right); }},
      {"Home", "Gamma", "Alpha", "Gamma", [](Tree& t) { t.Key(Qt::Key_Home); }},
      {"End", "Alpha", "Delta", "Alpha", [](Tree& t) { t.Key(Qt::Key_End); }},
      {"PageDown", "Alpha", "Delta", "Alpha", [](Tree& t) { t.Key(Qt::Key_PageDown); }},
      {"PageUp", "Delta", "Alpha", "Delta", [](Tree& t) { t.Key(Qt::Key_PageUp); }},
      {"type-ahead", "Alpha", "Gamma", "Alpha", [](Tree& t) { QTest::keyClick(&t.tree, Qt::Key_G); }},
      {"keyboardSearch", "Alpha", "Delta", "Alpha", [](Tree& t) { t.tree.keyboardSearch("del"); }},
      {"setCurrentItem", "Alpha", "Gamma", "Alpha", [](Tree& t) { t.tree.setCurrentItem(t["Gamma"]); }},
      {"setCurrentItem(null)", "Alpha", "", "Alpha", [](Tree& t) { t.tree.setCurrentItem(nullptr); }},
      {"SelectItem", "Alpha", "Beta two", "Alpha", [](Tree& t) { t.tree.SelectItem(t["Beta two"]); }},
      {"setSelected", "Alpha", "Gamma", "Alpha", [](Tree& t) { t["Gamma"]->setSelected(true); }},
      {"clearSelection", "Alpha", "", "Alpha", [](Tree& t) { t.tree.clearSelection(); }},
      // Items that go: the old item cannot stay selected, so a refusal leaves none.
      {"announced removal of the selected item's parent", "Beta two", "Gamma", "",
       [](Tree& t) {
         // The announcement must come before the delete, while the items can still be inspected.
         // Removing Beta takes its selected child along, so the selection passes to Gamma, the
         // sibling after Beta.
         QTreeWidgetItem* beta = t["Beta"];
         t.tree.BeforeRemoving({beta});
         delete beta;
       }},
      {"announced removal of two items, the selected one among them", "Gamma", "Delta", "",
       [](Tree& t) {
         QTreeWidgetItem* alpha = t["Alpha"];
         QTreeWidgetItem* gamma = t["Gamma"];
         // Both items are named in one call so that neither can be picked as the heir. Gamma is
         // the selected one, and Delta follows it.
         t.tree.BeforeRemoving({alpha, gamma});
         delete gamma;
         delete alpha;
       }},
      {"the last children go: their parent", "Beta one", "Beta", "",
       [](Tree& t) {
         QTreeWidgetItem* one = t["Beta one"];
         QTreeWidgetItem* two = t["Beta two"];
         // With both children going, no sibling is left to inherit the selection, so it falls to
         // Beta. Announced one at a time, Beta two could be chosen first and a second question
         // would follow.
         t.tree.BeforeRemoving({one, two});
         delete two;
         delete one;
       }},
      {"unannounced delete", "Alpha", "Beta", "", [](Tree& t) { delete t["Alpha"]; }},
      {"takeTopLevelItem of the last: the previous one", "Delta", "Gamma", "",
       [](Tree& t) { delete t.tree.takeTopLevelItem(3); }},
  };
  return rows;
}

// Runs each row twice, once with the sink agreeing and once refusing. Either way exactly one
// question is expected, so a gesture that asks twice fails just like one that doesn't ask.
TEST(PageTreeGestures, EachTellsTheSinkAndARefusalKeepsTheSelection) {
  for (const Gesture& g : Gestures()) {
    for (int32_t answer : {0, 1}) {
      SCOPED_TRACE(std::string(g.what) + (answer ? ", refused" : ", agreed"));
      // A new tree for each run, since some gestures delete items and a refusal must not carry
      // over.
      Tree t;
      t.tree.setFocus();
      // The sink still holds its default answer 0 here, so the starting selection goes through.
      // Its notice is cleared below, before the gesture runs.
      ASSERT_TRUE(t.tree.SelectItem(t[g.from]));
      QTreeWidgetItem* from = t[g.from];
      QTreeWidgetItem* to = t[g.to];
      // Read before the gesture, which may delete the items. Afterwards from and to are only
      // compared as addresses. DataOf must accept null, as rows with an empty target pass it one.
      const intptr_t fromData = PageTree::DataOf(from), toData = PageTree::DataOf(to);
      t.sink.told.clear();
      t.sink.answer = answer;
      g.act(t);
      EXPECT_EQ(t.sink.told.size(), 1u);
      // The count check above doesn't stop the test, so this keeps told[0] from reading an empty
      // list.
      if (t.sink.told.empty()) continue;
      EXPECT_EQ(t.sink.told[0].oldItem, from);
      EXPECT_EQ(t.sink.told[0].oldData, fromData);
      EXPECT_EQ(t.sink.told[0].newItem, to);
      EXPECT_EQ(t.sink.told[0].newData, toData);
      // For the row "unannounced delete", an agreed run expects "Beta"; a refused run has an empty
      // refused field and expects "none", the text Name gives for null.
      const std::string expected = answer ? (*g.refused ? g.refused : "none") : (*g.to ? g.to : "none");
      EXPECT_EQ(Name(t.tree.SelectedItem()), expected);
      EXPECT_LE(t.tree.selectedItems().size(), 1);
      // The cursor stays with a kept selection, so the next key starts from it.
      if (answer && *g.refused) {
        EXPECT_EQ(Name(t.tree.currentItem()), g.refused);
      }
    }
  }
}

// The counterpart of the table above: actions that leave Beta selected must not reach the sink at
// all, since a question there would let a sink refuse something that isn't a selection change.
TEST(PageTreeGestures, WhatChangesNoSelectionTellsNothing) {
  const std::vector<std::pair<const char*, std::function<void(Tree&)>>> rows = {
      {"press on the selected item", [](Tree& t) { t.Click(Qt::LeftButton, t.At("Beta")); }},
      {"SelectItem of the selected item", [](Tree& t) { EXPECT_TRUE(t.tree.SelectItem(t["Beta"])); }},
      {"press on the expand button",
       [](Tree& t) {
         QRect r = t.tree.visualItemRect(t["Beta"]);
         // The expand button sits in the indentation to the left of the item's rectangle. If the
         // rectangle began at 20 with an indentation of 20, the press would land at x = 10.
         t.Click(Qt::LeftButton, QPoint(r.left() - t.tree.indentation() / 2, r.center().y()));
         // Closing Beta hides its children, but Beta itself is the selected item and stays
         // visible, so there is nothing to ask.
         EXPECT_FALSE(t["Beta"]->isExpanded()) << "the press closes the branch";
       }},
      {"removing an item that is not selected",
       [](Tree& t) {
         QTreeWidgetItem* gamma = t["Gamma"];
         t.tree.BeforeRemoving({gamma});
         delete gamma;
       }},
      {"SelectItem of an item of another tree",
       [](Tree& t) {
         QTreeWidgetItem stray;
         // The stray item belongs to no tree widget. SelectItem must turn it down with false, as
         // it does null, and leave the present selection alone.
         EXPECT_FALSE(t.tree.SelectItem(&stray));
         EXPECT_FALSE(t.tree.SelectItem(nullptr));
       }},
  };
  for (const auto& [what, act] : rows) {
    SCOPED_TRACE(what);
    Tree t;
    ASSERT_TRUE(t.tree.SelectItem(t["Beta"]));
    t.sink.told.clear();
    act(t);
    EXPECT_TRUE(t.sink.told.empty());
    EXPECT_EQ(Name(t.tree.SelectedItem()), "Beta");
  }
}

// A sink runs other people's code, which may change the tree while it is asked.
TEST(PageTreeGestures, ASinkThatChangesTheTreeWhileAskedLeavesNoDanglingSelection) {
  {
    SCOPED_TRACE("the new item is deleted inside the sink");
    Tree t;
    ASSERT_TRUE(t.tree.SelectItem(t["Alpha"]));
    t.sink.during = [&](const ui::TreeSelChanging& n) {
      // The sink agrees, yet the item it agreed to no longer exists when the call returns. The
      // tree must notice that before using the pointer, and Alpha stays selected.
      if (n.newItem == t.items["Gamma"]) delete n.newItem;
    };
    t.Click(Qt::LeftButton, t.At("Gamma"));
    EXPECT_EQ(Name(t.tree.SelectedItem()), "Alpha");
  }
  {
    SCOPED_TRACE("the sink selects another item itself: that one stands");
    Tree t;
    ASSERT_TRUE(t.tree.SelectItem(t["Alpha"]));
    t.sink.told.clear();
    t.sink.during = [&](const ui::TreeSelChanging& n) {
      // The test for Gamma also ends the recursion: the nested question names Delta as the new
      // item, so the hook does nothing the second time.
      if (n.newItem == t.items["Gamma"]) t.tree.SelectItem(t.items["Delta"]);
    };
    // Returns false although the sink answered 0, because the nested selection of Delta has
    // already settled the matter. The list then holds Alpha to Gamma, followed by Alpha to Delta.
    EXPECT_FALSE(t.tree.SelectItem(t["Gamma"]));
    EXPECT_EQ(Name(t.tree.SelectedItem()), "Delta");
    ASSERT_EQ(t.sink.told.size(), 2u);
    EXPECT_EQ(t.sink.told[1].oldItem, t["Alpha"]) << "asked while Alpha was still selected";
    EXPECT_EQ(t.sink.told[1].newItem, t["Delta"]);
  }
  {
    SCOPED_TRACE("the heir of a removal is deleted inside the sink");
    Tree t;
    ASSERT_TRUE(t.tree.SelectItem(t["Alpha"]));
    QTreeWidgetItem* alpha = t["Alpha"];
    t.sink.during = [&](const ui::TreeSelChanging& n) {
      // Alpha's heir is Beta, and deleting it takes its two children too. The check on the old
      // item keeps the hook from acting on other questions.
      if (n.oldItem == alpha && n.newItem) delete n.newItem;
    };
    t.tree.BeforeRemoving({alpha});
    delete alpha;
    EXPECT_EQ(t.tree.SelectedItem(), nullptr);
    // Of the four top-level items, Beta went inside the sink and Alpha after it, which leaves
    // Gamma and Delta.
    EXPECT_EQ(t.tree.topLevelItemCount(), 2);
  }
}

}  // namespace
}  // namespace zantrix::ui
