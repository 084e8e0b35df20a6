/*
 * Builds tool bars on a plain parent widget and checks their layout, their button states and the
 * commands they report. Buttons are described by ToolbarButtonInfo values, go in by position and
 * are found again by position or by command id. Clicks arrive through the bar, through a button
 * widget or through the overflow menu, and all three paths must end in the same signal and the
 * same pressed state. A recorder connected to that signal shows which clicks were reported and in
 * what order.
 */
#include "ui/toolbar.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include <algorithm>
#include <vector>

#include "ui/artwork.h"

namespace zantrix::ui {
namespace {

// Lists the ids in bar order, so one comparison covers both the count and the order; a separator
// shows up as 0.
std::vector<uint32_t> Commands(const Toolbar& toolbar) {
  std::vector<uint32_t> ids;
  for (int i = 0; i < toolbar.buttonCount(); ++i) ids.push_back(toolbar.CommandAt(i));
  return ids;
}

// Records the commands a tool bar reports.
struct Triggered {
  // The lambda keeps this recorder's address and the connection has no receiver object to end it.
  // The recorder must therefore not be copied or moved, and the bar must report nothing once it is
  // gone.
  explicit Triggered(Toolbar* toolbar) {
    QObject::connect(toolbar, &Toolbar::commandTriggered, [this](uint32_t id) { ids.push_back(id); });
  }
  std::vector<uint32_t> ids;
};

TEST(BuildToolbar, SizedToItsButtonsAndHidden) {
  QWidget parent;
  QFont font(QStringLiteral("Arial"));
  font.setPointSizeF(8.5);
  const ToolbarButtonInfo buttons[] = {
      {.image = kImageCapture, .commandId = 2746, .checkStyle = true, .text = "Capture"},
      {.image = kImageApply, .commandId = 1002, .text = "Apply"},
      {.image = kImageDefault, .commandId = 1004, .text = "Default"},
      {.image = kImageClose, .commandId = 1006, .text = "Close"},
      {.separator = true},
  };
  Toolbar toolbar(&parent, 3000);
  // The count of 5 includes the separator, and 137 is the x position the finished bar is placed
  // at.
  EXPECT_EQ(BuildToolbar(&toolbar, font, ImageList::Load(kBitmapHot), ImageList::Load(kBitmapNormal), 5, buttons, 137),
            1);
  EXPECT_EQ(toolbar.objectName(), "toolbar3000");
  EXPECT_TRUE(toolbar.isHidden());
  EXPECT_EQ(Commands(toolbar), (std::vector<uint32_t>{2746, 1002, 1004, 1006, 0}));

  int right = 0, height = 0, lastRight = 0;
  // Only the first four entries have a widget; the separator at index 4 is measured through
  // ItemRect instead.
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    QToolButton* b = toolbar.ButtonAt(i);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->font(), font);
    EXPECT_EQ(b->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    EXPECT_FALSE(b->icon().isNull());
    EXPECT_GE(b->x(), right) << "side by side, in order";
    // QRect::right() is the last column inside the rectangle, so + 1 gives the first free one,
    // where the next button may start at the earliest.
    right = b->geometry().right() + 1;
    height = std::max(height, b->height());
  }
  EXPECT_EQ(toolbar.ButtonAt(1)->text(), "Apply");
  lastRight = toolbar.ItemRect(4).right() + 1;  // the separator ends the row
  EXPECT_GT(lastRight, right);
  // The bar starts 2 px down and is 4 px larger each way than its content: the end of the
  // separator across, the tallest button down.
  EXPECT_EQ(toolbar.geometry(), QRect(137, 2, lastRight + 4, height + 4));
}

TEST(BuildToolbar, NoButtonsGivesTheMarginsOnly) {
  QWidget parent;
  Toolbar toolbar(&parent, 3002);
  BuildToolbar(&toolbar, QFont(), ImageList::Load(kBitmapHot), ImageList::Load(kBitmapNormal), 0, nullptr, 10);
  EXPECT_EQ(toolbar.geometry(), QRect(10, 2, 4, 4));
  EXPECT_EQ(toolbar.buttonCount(), 0);
}

TEST(Toolbar, InsertBeforePositionFive) {
  QWidget parent;
  Toolbar toolbar(&parent, 3002);
  // Before position 5 means at the end while there are fewer than five.
  for (uint32_t id = 1; id <= 7; ++id) toolbar.InsertButton(5, {.image = 0, .commandId = id});
  // Ids 1 to 5 are appended, and 6 also lands at the end because the bar then holds exactly five.
  // Id 7 is the first with a button at position 5 and goes in before it, which gives 7, 6.
  EXPECT_EQ(Commands(toolbar), (std::vector<uint32_t>{1, 2, 3, 4, 5, 7, 6}))
      << "later ones stand after the first five in reverse order";
  toolbar.InsertButton(0, {.commandId = 99});
  // A negative position counts as the front, so 98 ends up ahead of the 99 just put there.
  toolbar.InsertButton(-3, {.commandId = 98});
  EXPECT_EQ(toolbar.CommandAt(0), 98u);
  EXPECT_EQ(toolbar.CommandAt(1), 99u);
  // The row is laid out again: no two buttons overlap and the order holds on screen.
  for (int i = 1; i < toolbar.buttonCount(); ++i)
    EXPECT_GE(toolbar.ItemRect(i).left(), toolbar.ItemRect(i - 1).right() + 1) << i;
}

TEST(Toolbar, ClickToggledOnlyCheckStyleButtons) {
  QWidget parent;
  Toolbar toolbar(&parent, 3002);
  // Position 9 is past the end throughout this test, so the buttons are appended in the order
  // written.
  toolbar.InsertButton(9, {.commandId = 10, .checkStyle = true});
  toolbar.InsertButton(9, {.commandId = 11});
  toolbar.InsertButton(9, {.commandId = 12, .pressed = true});
  toolbar.InsertButton(9, {.commandId = 13, .enabled = false});
  // Connected only after the buttons are in place, so the list holds nothing but what the clicks
  // below report.
  Triggered triggered(&toolbar);

  EXPECT_FALSE(toolbar.IsPressed(10));
  toolbar.Click(10);
  EXPECT_TRUE(toolbar.IsPressed(10));
  toolbar.Click(10);
  EXPECT_FALSE(toolbar.IsPressed(10));

  toolbar.Click(11);
  EXPECT_FALSE(toolbar.IsPressed(11)) << "a plain button does not stay pressed";
  toolbar.Click(12);
  EXPECT_TRUE(toolbar.IsPressed(12)) << "a plain button keeps the state it was given";
  // A state set by code on a plain button must survive a click as well, not only one given at
  // insertion.
  toolbar.SetPressed(11, true);
  toolbar.Click(11);
  EXPECT_TRUE(toolbar.IsPressed(11));

  toolbar.Click(13);  // disabled
  toolbar.Click(77);  // no such button
  // Both clicks on 10 are reported, the one that presses and the one that releases; the disabled
  // 13 and the unknown 77 leave no entry.
  EXPECT_EQ(triggered.ids, (std::vector<uint32_t>{10, 10, 11, 12, 11}));
}

TEST(Toolbar, UserClickKeepsTheSameRules) {
  QWidget parent;
  Toolbar toolbar(&parent, 3002);
  toolbar.InsertButton(9, {.commandId = 20, .checkStyle = true});
  toolbar.InsertButton(9, {.commandId = 21});
  Triggered triggered(&toolbar);

  // These clicks go to the QToolButton itself, as a user's would, and not through Toolbar::Click.
  // Qt's own toggling must not leave the plain button 21 in another state than the bar keeps for
  // it.
  toolbar.ButtonFor(20)->click();
  toolbar.ButtonFor(21)->click();
  EXPECT_TRUE(toolbar.IsPressed(20));
  EXPECT_FALSE(toolbar.IsPressed(21));
  toolbar.SetPressed(21, true);
  toolbar.ButtonFor(21)->click();
  EXPECT_TRUE(toolbar.IsPressed(21));
  EXPECT_EQ(triggered.ids, (std::vector<uint32_t>{20, 21, 21}));
}

TEST(Toolbar, LookupsByCommand) {
  QWidget parent;
  Toolbar toolbar(&parent, 3002);
  toolbar.InsertButton(0, {.separator = true});
  toolbar.InsertButton(9, {.commandId = 4553, .checkStyle = true, .data = 0xABCD});
  toolbar.InsertButton(9, {.commandId = 4548, .data = 17});
  toolbar.InsertButton(9, {.commandId = 4553, .data = 0x1234});  // a clash: the first one counts

  // The separator takes index 0, so the first command stands at 1. The second 4553 at index 3 is
  // not reachable by its id, which is why Data gives 0xABCD and not 0x1234.
  EXPECT_EQ(toolbar.IndexOfCommand(4553), 1);
  EXPECT_EQ(toolbar.IndexOfCommand(4548), 2);
  EXPECT_EQ(toolbar.IndexOfCommand(0), -1) << "a separator has no command";
  EXPECT_EQ(toolbar.IndexOfCommand(4600), -1);
  EXPECT_EQ(toolbar.Data(4553), 0xABCDu);
  EXPECT_EQ(toolbar.Data(4548), 17u);
  EXPECT_EQ(toolbar.Data(4600), 0u);
  EXPECT_TRUE(toolbar.IsCheckStyle(4553));
  EXPECT_FALSE(toolbar.IsCheckStyle(4548));
  EXPECT_EQ(toolbar.ButtonFor(4548), toolbar.ButtonAt(2));
  EXPECT_EQ(toolbar.ButtonAt(0), nullptr);
  EXPECT_EQ(toolbar.ButtonAt(4), nullptr);
  // Past the end the answer is 0, the same as for a separator, so a 0 alone does not tell the two
  // apart.
  EXPECT_EQ(toolbar.CommandAt(4), 0u);
  toolbar.SetPressed(4600, true);  // nothing to press
  EXPECT_FALSE(toolbar.IsPressed(4600));
}

// Buttons that would reach past the bar's width limit go, in their order, into the menu of a
// last "»" button; the menu's entries are those buttons: a click there toggles a check-style
// one and reports its command, and the bar's own state is the one that changes.
TEST(Toolbar, ButtonsPastTheWidthLimitAreReachedThroughTheOverflowMenu) {
  QWidget parent;
  Toolbar toolbar(&parent, 3002);
  const ToolbarButtonInfo buttons[] = {
      {.image = kImageApply, .commandId = 4544, .text = "Preview"},
      {.image = kImageApply, .commandId = 4545, .text = "Snapshot"},
      {.image = kImageApply, .commandId = 4546, .text = "Pattern"},
      {.image = kImageCapture, .commandId = 4548, .checkStyle = true, .text = "Record"},
  };
  BuildToolbar(&toolbar, QFont(QStringLiteral("Arial")), ImageList::Load(kBitmapHot), ImageList::Load(kBitmapNormal), 4,
               buttons, 0);
  // Measured while no limit is set, to be compared again at the end once the limit is lifted.
  const int allRight = toolbar.MaximumButtonsSize().width();
  EXPECT_EQ(toolbar.overflowButton(), nullptr) << "no limit, no menu";

  // The limit falls in the middle of the third button, so that one and the fourth cannot be shown.
  // The overflow button needs room too and may push out another, hence the check for at least 2 in
  // the menu and not for exactly 2.
  const int limit = toolbar.ItemRect(1).right() + 1 + toolbar.ItemRect(2).width() / 2;
  toolbar.SetWidthLimit(limit);
  ASSERT_NE(toolbar.overflowButton(), nullptr);
  EXPECT_FALSE(toolbar.overflowButton()->isHidden());
  EXPECT_LE(toolbar.MaximumButtonsSize().width(), limit) << "nothing shown past the limit";
  EXPECT_FALSE(toolbar.InOverflow(0));
  int inMenu = 0;
  for (int i = 0; i < 4; ++i) inMenu += toolbar.InOverflow(i);
  EXPECT_GE(inMenu, 2);
  EXPECT_TRUE(toolbar.InOverflow(3)) << "the last one goes first, the order stays";

  QMenu* menu = toolbar.overflowButton()->menu();
  ASSERT_NE(menu, nullptr);
  // The menu is never opened here, so the signal that precedes showing it is sent by hand before
  // its entries are read.
  emit menu->aboutToShow();
  QAction* record = nullptr;
  for (QAction* a : menu->actions())
    if (a->text() == "Record") record = a;
  ASSERT_NE(record, nullptr);
  EXPECT_TRUE(record->isCheckable());
  EXPECT_FALSE(record->isChecked());
  Triggered seen(&toolbar);
  record->trigger();
  EXPECT_EQ(seen.ids, std::vector<uint32_t>{4548});
  EXPECT_TRUE(toolbar.IsPressed(4548));
  emit menu->aboutToShow();  // shown again: the state is the bar's
  // The entries are looked up afresh after the signal; the earlier record pointer is not used
  // again, as the menu may have been filled anew.
  for (QAction* a : menu->actions()) {
    if (a->text() == "Record") {
      EXPECT_TRUE(a->isChecked());
    }
  }

  // A limit of 0 means none. The overflow button made earlier still exists and is only hidden,
  // unlike at the start, where there was none.
  toolbar.SetWidthLimit(0);
  EXPECT_TRUE(toolbar.overflowButton()->isHidden()) << "all fit again";
  EXPECT_EQ(toolbar.MaximumButtonsSize().width(), allRight);
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(toolbar.InOverflow(i));
}

}  // namespace
}  // namespace zantrix::ui
