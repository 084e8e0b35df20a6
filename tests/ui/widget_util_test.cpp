/*
 * Exercises small helpers around Qt widgets: the folder prompt with its fixed result buffer,
 * report lists, window titles and child geometry. The prompt is answered from a script, so no
 * dialog opens, while the other tests work on real widgets and read the outcome back through Qt.
 */
#include "ui/widget_util.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QHeaderView>
#include <QWindow>
#include <cstring>
#include <string>

#include "support/scripted_prompts.h"

namespace zantrix::ui {
namespace {

TEST(BrowseForFolder, ChosenCancelledAndTooLong) {
  test::ScriptedPrompts prompts;
  // One answer for each call below, in order: a path, a cancel, and 300 characters that cannot fit
  // the 260-byte result.
  prompts.folderAnswers = {"/var/log/zantrix", "", std::string(300, 'x')};
  char result[260] = "before";

  EXPECT_EQ(BrowseForFolder(prompts, result, "Log folder", nullptr, 0, "/var"), 1);
  EXPECT_STREQ(result, "/var/log/zantrix");

  // The buffer still holds the path from the first call, so an empty string here proves that
  // cancelling clears it.
  EXPECT_EQ(BrowseForFolder(prompts, result, "Log folder", nullptr, 0, nullptr), 0);
  EXPECT_STREQ(result, "") << "cancel empties the result";

  std::strcpy(result, "kept");
  // The return value is 0 as for a cancel; only the untouched buffer tells a refused folder from a
  // cancelled one.
  EXPECT_EQ(BrowseForFolder(prompts, result, "Log folder", nullptr, 0, nullptr), 0);
  EXPECT_STREQ(result, "kept") << "a folder that does not fit is refused, never cut";
  EXPECT_EQ(prompts.folderTitles.size(), 3u);
}

TEST(ReportList, ColumnsAndRows) {
  QTreeWidget list;
  MakeReportList(&list);
  ListInsertColumns(&list, {{"Kind", 90}, {"Name", 120}, {"Description", 200}});
  ASSERT_EQ(list.columnCount(), 3);
  EXPECT_EQ(list.headerItem()->text(1), "Name");
  EXPECT_EQ(list.columnWidth(2), 200);

  ListInsertRow(&list, 0, "Filter", {"B", "second"});
  // Inserted at 0 as well, so it pushes the Filter row down to index 1.
  ListInsertRow(&list, 0, "Card Manager", {"A", "first"});
  ListInsertRow(&list, 99, "Plugin", {"C"});  // past the end appends
  ASSERT_EQ(list.topLevelItemCount(), 3);
  EXPECT_EQ(list.topLevelItem(0)->text(0), "Card Manager");
  EXPECT_EQ(list.topLevelItem(0)->text(2), "first");
  EXPECT_EQ(list.topLevelItem(1)->text(1), "B");
  // The row gave a name but no description, and the missing cell reads as empty.
  EXPECT_EQ(list.topLevelItem(2)->text(2), "");
}

TEST(ReportList, ColumnsGoBeforeTheColumnsTheListHas) {
  QTreeWidget list;
  MakeReportList(&list);
  ListInsertColumns(&list, {{"Name", 120}, {"Version", 60}});
  ListInsertRow(&list, 0, "CardMgrA", {"2, 1, 0, 7"});
  // The list already has columns and a filled row, so header texts, widths and cells must all
  // shift right by one together.
  ListInsertColumns(&list, {{"Kind", 90}});
  ASSERT_EQ(list.columnCount(), 3);
  EXPECT_EQ(list.headerItem()->text(0), "Kind");
  EXPECT_EQ(list.headerItem()->text(1), "Name");
  EXPECT_EQ(list.headerItem()->text(2), "Version");
  EXPECT_EQ(list.columnWidth(0), 90);
  EXPECT_EQ(list.columnWidth(1), 120);
  EXPECT_EQ(list.columnWidth(2), 60);
  EXPECT_EQ(list.topLevelItem(0)->text(0), "") << "the new column is empty in existing rows";
  EXPECT_EQ(list.topLevelItem(0)->text(1), "CardMgrA") << "existing rows move with their columns";
  EXPECT_EQ(list.topLevelItem(0)->text(2), "2, 1, 0, 7");
  // An empty column list succeeds and changes nothing.
  EXPECT_EQ(ListInsertColumns(&list, {}), 1);
  EXPECT_EQ(list.columnCount(), 3);
}

TEST(WindowText, PlaceholderMarkersInATitleStayAsTheyStand) {
  struct Row {
    const char* text;
    const char* why;
  } rows[] = {
      {"Zantrix [1, 0, 4, 2]  Card[*]Mgr []", "one marker, which Qt would drop"},
      {"[*][*] and [*]", "a doubled marker and a single one"},
      {"[*]", "the marker alone"},
      {"Zantrix [1, 0, 4, 2] ", "nothing to keep"},
  };
  for (const Row& r : rows) {
    QWidget window;
    window.winId();  // a native window, so its shown title can be read back
    SetWindowText(&window, QString::fromUtf8(r.text));
    // Two views of one title: what the native window shows and what WindowText reads back. Both
    // must match the text given, so any escaping done for Qt has to be undone on reading.
    EXPECT_EQ(window.windowHandle()->title().toStdString(), r.text) << r.why;
    EXPECT_EQ(WindowText(&window).toStdString(), r.text) << r.why;
  }
}

TEST(GetWindowRectInParent, ChildRectangleInParentCoordinates) {
  QDialog parent;
  parent.resize(300, 200);
  QWidget child(&parent);
  child.setGeometry(10, 20, 30, 40);
  QRect rect;
  EXPECT_EQ(GetWindowRectInParent(&child, &rect), 1);
  EXPECT_EQ(rect, QRect(10, 20, 30, 40));
}

}  // namespace
}  // namespace zantrix::ui
