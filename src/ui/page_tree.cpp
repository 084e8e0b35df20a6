#include "ui/page_tree.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace zantrix::ui {

PageTree::PageTree(QWidget* parent, TreeNotificationSink* sink) : QTreeWidget(parent), sink_(sink) {
  setObjectName(QStringLiteral("tree%1").arg(kControlId));
  setHeaderHidden(true);
  setColumnCount(1);
  setRootIsDecorated(true);  // buttons and lines at the root
  setSelectionMode(QAbstractItemView::SingleSelection);
  setFrameShape(QFrame::StyledPanel);
  hide();
}

intptr_t PageTree::DataOf(const QTreeWidgetItem* item) {
  return item ? static_cast<intptr_t>(item->data(0, Qt::UserRole).toLongLong()) : 0;
}

void PageTree::SetData(QTreeWidgetItem* item, intptr_t data) {
  if (item) item->setData(0, Qt::UserRole, QVariant::fromValue<qlonglong>(data));
}

QTreeWidgetItem* PageTree::SelectedItem() const {
  QList<QTreeWidgetItem*> selected = selectedItems();
  return selected.isEmpty() ? nullptr : selected.front();
}

QTreeWidgetItem* PageTree::FirstVisibleItem() const { return topLevelItemCount() ? topLevelItem(0) : nullptr; }

bool PageTree::MayChangeTo(QTreeWidgetItem* item) {
  QTreeWidgetItem* old = SelectedItem();
  if (item == old) return true;
  if (!sink_) return true;
  TreeSelChanging n{old, DataOf(old), item, DataOf(item)};
  int32_t result = 0;
  sink_->TreeSelChanging(n, &result);
  return result == 0;
}

bool PageTree::SelectItem(QTreeWidgetItem* item) {
  if (!item || item->treeWidget() != this) return false;
  if (item == SelectedItem()) return true;
  if (!MayChangeTo(item)) return false;
  allowed_ = true;
  setCurrentItem(item);
  item->setSelected(true);
  allowed_ = false;
  return SelectedItem() == item;
}

void PageTree::mousePressEvent(QMouseEvent* event) {
  QTreeWidgetItem* item = itemAt(event->position().toPoint());
  // A press on an item's expand button only opens or closes it.
  if (item && item != SelectedItem() && event->button() == Qt::LeftButton) {
    QRect rect = visualItemRect(item);
    bool onLabel = event->position().toPoint().x() >= rect.left();
    if (onLabel) {
      if (!MayChangeTo(item)) {
        event->accept();
        return;
      }
      allowed_ = true;
      QTreeWidget::mousePressEvent(event);
      allowed_ = false;
      return;
    }
  }
  QTreeWidget::mousePressEvent(event);
}

QModelIndex PageTree::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
  QModelIndex next = QTreeWidget::moveCursor(action, modifiers);
  QTreeWidgetItem* item = itemFromIndex(next);
  if (!item || item == SelectedItem() || allowed_) return next;
  if (!MayChangeTo(item)) return currentIndex();
  return next;
}

}  // namespace zantrix::ui
