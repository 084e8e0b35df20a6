#include "ui/widget_util.h"

#include <QHeaderView>
#include <cstring>
#include <string>

#include "platform/folder_scan.h"
#include "ui/qt_prompts.h"

namespace zantrix::ui {

int GetWindowRectInParent(QWidget* window, QRect* rect) {
  // A child's frame geometry is already in its parent's coordinates; a top-level window's
  // is in screen coordinates, the client area of the desktop.
  *rect = window->frameGeometry();
  return 1;
}

int BrowseForFolder(platform::Prompts& prompts, char* result, const char* title, QWidget* owner,
                    int /*ignored*/, const char* initialFolder) {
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
  list->setColumnCount(0);
  list->header()->setStretchLastSection(false);
}

int ListInsertColumns(QTreeWidget* list, std::initializer_list<ListColumn> columns) {
  QStringList titles;
  for (const ListColumn& c : columns) titles << QString::fromUtf8(c.title);
  list->setColumnCount(static_cast<int>(columns.size()));
  list->setHeaderLabels(titles);
  int i = 0;
  for (const ListColumn& c : columns) {
    list->headerItem()->setTextAlignment(i, Qt::AlignLeft | Qt::AlignVCenter);
    list->setColumnWidth(i++, c.width);
  }
  return 1;
}

int ListInsertRow(QTreeWidget* list, int row, const char* text, std::initializer_list<const char*> further) {
  auto* item = new QTreeWidgetItem;
  item->setText(0, QString::fromUtf8(text));
  int column = 1;
  for (const char* t : further) item->setText(column++, QString::fromUtf8(t));
  if (row < 0 || row > list->topLevelItemCount()) row = list->topLevelItemCount();
  list->insertTopLevelItem(row, item);
  return 1;
}

zx::Rect ToRect(const QRect& rect) {
  return {rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()};
}

QRect FromRect(const zx::Rect& rect) {
  return QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

}  // namespace zantrix::ui
