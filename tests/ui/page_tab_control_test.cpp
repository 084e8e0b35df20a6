/*
 * Checks where the tab control puts its display area, how it treats tab texts and tool tips, and
 * that it leaves a tree placed over that area unpainted. The geometry tests place the control at x
 * = 3 inside a window, so its own coordinates and the window's differ and a mix-up shows. The
 * painting test grabs the whole window and reads single pixels.
 */
#include "ui/page_tab_control.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QImage>
#include <QTreeWidget>

namespace zantrix::ui {
namespace {

TEST(PageTabControl, DisplayAreaLiesInsideTheFrameBelowTheTabsAndDoesNotMove) {
  QDialog window;
  window.resize(400, 300);
  PageTabControl tabs(&window);
  tabs.setGeometry(3, 0, 195, 219);
  const QRect empty = tabs.DisplayArea();
  EXPECT_GT(empty.top(), 2) << "below a tab strip even before the first tab";
  tabs.InsertTab(0, "Home");
  tabs.InsertTab(1, "CardMgrA");
  const QRect area = tabs.DisplayArea();
  EXPECT_EQ(area, empty) << "inserting tabs does not move the area the trees lie in";
  EXPECT_GE(area.top(), tabs.bar()->tabRect(0).bottom() + 1);
  // The area keeps two pixels clear on the left, right and bottom. With width 195 the last column
  // is 194 and area.right() is 192, because QRect::right() names the last column inside.
  EXPECT_EQ(area.left(), 2);
  EXPECT_EQ(area.right(), tabs.width() - 3);
  EXPECT_EQ(area.bottom(), tabs.height() - 3);
  EXPECT_EQ(tabs.DisplayAreaIn(&window), area.translated(3, 0)) << "in the main window's coordinates";
  EXPECT_EQ(tabs.focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(tabs.bar()->focusPolicy(), Qt::NoFocus);
}

TEST(PageTabControl, TabTextsStandAsTheyAreGivenAndOnlyTheSourceGivesToolTips) {
  PageTabControl tabs;
  tabs.resize(200, 200);
  EXPECT_EQ(tabs.InsertTab(0, "Home"), 0);
  EXPECT_EQ(tabs.InsertTab(1, "R&D Card"), 1);
  EXPECT_EQ(tabs.TabText(1), "R&D Card");
  // QTabBar reads a single '&' as a shortcut marker, so the bar holds it doubled while TabText
  // gives back the original.
  EXPECT_EQ(tabs.bar()->tabText(1), "R&&D Card") << "'&' is no mnemonic in a card manager's name";
  EXPECT_EQ(tabs.ToolTipFor(0), "") << "no source: no tab has a tool tip";
  EXPECT_EQ(tabs.bar()->tabToolTip(1), "") << "a tab's text is not its tool tip";
  tabs.SetToolTipSource([](int i) { return i == 0 ? QStringLiteral("first") : QString(); });
  EXPECT_EQ(tabs.ToolTipFor(0), "first");
  EXPECT_EQ(tabs.ToolTipFor(1), "");
  EXPECT_EQ(tabs.ToolTipFor(2), "") << "no such tab";
}

TEST(PageTabControl, ATreeOverTheDisplayAreaIsNeverPaintedOver) {
  QDialog window;
  window.resize(400, 300);
  auto* tabs = new PageTabControl(&window);
  tabs->setGeometry(3, 0, 195, 219);
  tabs->InsertTab(0, "Home");
  auto* tree = new QTreeWidget(&window);  // a sibling created later, as the pages' trees are
  QPalette palette = tree->palette();
  palette.setColor(QPalette::Base, QColor(255, 0, 255));
  tree->setPalette(palette);
  tree->setFrameShape(QFrame::NoFrame);
  tree->setHeaderHidden(true);
  // The tree is a child of the window, not of the control, so its geometry must be in window
  // coordinates.
  tree->setGeometry(tabs->DisplayAreaIn(&window));
  window.show();
  tabs->update();  // a repaint of the tab control after the tree is up
  QImage image = window.grab().toImage();
  const QRect area = tabs->DisplayAreaIn(&window);
  for (QPoint p : {area.topLeft(), area.bottomRight(), area.center(), QPoint(area.left(), area.bottom())})
    EXPECT_EQ(image.pixelColor(p * image.devicePixelRatio()), QColor(255, 0, 255)) << p.x() << "," << p.y();
  // tabRect is in the bar's coordinates, so the control's x is added; its y is 0.
  QPoint strip(tabs->x() + tabs->bar()->tabRect(0).center().x(), tabs->bar()->tabRect(0).center().y());
  EXPECT_NE(image.pixelColor(strip * image.devicePixelRatio()), QColor(255, 0, 255)) << "the strip stays the control's";
}

}  // namespace
}  // namespace zantrix::ui
