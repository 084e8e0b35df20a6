/*
 * Helpers that set up report lists, pick a folder into a caller's buffer, and convert rectangles
 * and window titles. None keeps state of its own. A report list is built in order: MakeReportList
 * empties its columns, ListInsertColumns puts columns in front of those present, ListInsertRow
 * adds the rows. SetWindowText and WindowText form a pair, as do ToRect and FromRect: the second
 * undoes the first.
 */
#include "ui/widget_util.h"

#include <QHeaderView>
#include <cstring>
#include <string>
#include <vector>

#include "platform/folder_scan.h"
#include "ui/qt_prompts.h"

namespace zantrix::ui {

int GetWindowRectInParent(QWidget* window, QRect* rect) {
  // A child's frame geometry is already in its parent's coordinates; a top-level window's
  // is in screen coordinates, the client area of the desktop.
  *rect = window->frameGeometry();
  return 1;
}

int BrowseForFolder(platform::Prompts& prompts, char* result, const char* title, QWidget* owner, int /*ignored*/,
                    const char* initialFolder) {
  std::string chosen;
  if (!prompts.BrowseForFolder(PromptOwnerOf(owner), title ? title : "", initialFolder ? initialFolder : "", chosen)) {
    result[0] = '\0';
    return 0;
  }
  if (chosen.size() >= platform::kMaxPath) return 0;  // would be cut into another folder
  std::memcpy(result, chosen.c_str(), chosen.size() + 1);
  return 1;
}

void MakeReportList(QTreeWidget* list) {
  list->setRootIsDecorated(false);
  list->setItemsExpandable(false);
  list->setUniformRowHeights(true);
  list->setAllColumnsShowFocus(true);
  // A new QTreeWidget has one column; left in place, ListInsertColumns would take it for an
  // existing one and push it to the right.
  list->setColumnCount(0);
  list->header()->setStretchLastSection(false);
}

int ListInsertColumns(QTreeWidget* list, std::initializer_list<ListColumn> columns) {
  const int added = static_cast<int>(columns.size());
  if (added == 0) return 1;
  const int old = list->columnCount();
  struct Kept {
    QString title;
    int width;
    QVariant alignment;
  };
  // Titles, widths and alignments are read before the column count grows, because the header is
  // rewritten from column 0 below.
  std::vector<Kept> kept;
  for (int c = 0; c < old; ++c)
    kept.push_back(
        {list->headerItem()->text(c), list->columnWidth(c), list->headerItem()->data(c, Qt::TextAlignmentRole)});
  // Every row's values move right by the number of new columns.
  list->setColumnCount(old + added);
  std::vector<QTreeWidgetItem*> items;
  for (int i = 0; i < list->topLevelItemCount(); ++i) items.push_back(list->topLevelItem(i));
  // The vector grows while it is walked, so children at every depth are reached without recursion.
  for (size_t i = 0; i < items.size(); ++i)
    for (int k = 0; k < items[i]->childCount(); ++k) items.push_back(items[i]->child(k));
  // Columns go from the last down, so no value is overwritten before it has moved: with two old
  // columns and one new, 1 goes to 2, then 0 to 1.
  for (QTreeWidgetItem* item : items)
    for (int c = old - 1; c >= 0; --c) {
      for (int role : {int(Qt::DisplayRole), int(Qt::UserRole), int(Qt::DecorationRole)}) {
        item->setData(c + added, role, item->data(c, role));
        item->setData(c, role, QVariant());
      }
    }
  QTreeWidgetItem* header = list->headerItem();
  int c = 0;
  for (const ListColumn& column : columns) {
    header->setText(c, QString::fromUtf8(column.title));
    header->setTextAlignment(c, Qt::AlignLeft | Qt::AlignVCenter);
    list->setColumnWidth(c++, column.width);
  }
  for (const Kept& k : kept) {
    header->setText(c, k.title);
    header->setData(c, Qt::TextAlignmentRole, k.alignment);
    list->setColumnWidth(c++, k.width);
  }
  return 1;
}

int ListInsertRow(QTreeWidget* list, int row, const char* text, std::initializer_list<const char*> further) {
  auto* item = new QTreeWidgetItem;
  item->setText(0, QString::fromUtf8(text));
  int column = 1;
  for (const char* t : further) item->setText(column++, QString::fromUtf8(t));
  // An index out of range, such as -1, appends the row.
  if (row < 0 || row > list->topLevelItemCount()) row = list->topLevelItemCount();
  list->insertTopLevelItem(row, item);
  return 1;
}

void SetWindowText(QWidget* window, const QString& text) {
  // "[*][*]" shows as "[*]"; every marker doubled keeps each one as it stands.
  QString escaped = text;
  escaped.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
  window->setWindowTitle(escaped);
}

QString WindowText(const QWidget* window) {
  QString text = window->windowTitle();
  text.replace(QStringLiteral("[*][*]"), QStringLiteral("[*]"));
  return text;
}

zx::Rect ToRect(const QRect& rect) {
  // QRect::right() is left + width - 1, so the outer edge is computed instead: left 10 and width
  // 100 give 110, not 109.
  return {rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()};
}

QRect FromRect(const zx::Rect& rect) {
  return QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

}  // namespace zantrix::ui
