#include "ui/page_tree.h"

#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QPersistentModelIndex>
#include <QSet>

namespace zantrix::ui {

// Every selection change of a view goes through its selection model's virtual select and
// setCurrentIndex, so this is the one place where a change of the tree's selection is decided.
class PageTree::Gate final : public QItemSelectionModel {
 public:
  explicit Gate(PageTree* tree) : QItemSelectionModel(tree->model(), tree), tree_(tree) {}

  void setCurrentIndex(const QModelIndex& index, SelectionFlags command) override {
    if (command == NoUpdate) {
      QItemSelectionModel::setCurrentIndex(index, NoUpdate);
      return;
    }
    Change(Outcome(QItemSelection(index, index), command), index, true);
  }

  void select(const QModelIndex& index, SelectionFlags command) override {
    select(QItemSelection(index, index), command);
  }

  void select(const QItemSelection& selection, SelectionFlags command) override {
    if (command == NoUpdate) return;
    Change(Outcome(selection, command), QModelIndex(), false);
  }

  // The selected row (column 0), or an invalid index for none.
  QModelIndex Selected() const {
    const QModelIndexList indexes = selectedIndexes();
    return indexes.isEmpty() ? QModelIndex() : indexes.front().siblingAtColumn(0);
  }

  // Puts a change already decided in place: one selected row or none, then the cursor.
  void Apply(const QModelIndex& row, const QModelIndex& cursor, bool moveCursor) {
    // The QItemSelection overloads of the base: the index one would come back here.
    if (row.isValid())
      QItemSelectionModel::select(QItemSelection(row, row), ClearAndSelect | Rows);
    else
      QItemSelectionModel::select(QItemSelection(), Clear);
    if (moveCursor) QItemSelectionModel::setCurrentIndex(cursor, NoUpdate);
  }

  void MoveCursor(const QModelIndex& cursor) { QItemSelectionModel::setCurrentIndex(cursor, NoUpdate); }

  // A key press asks for its move twice (the cursor, then the selection): within one event
  // the sink is asked once and its refusal stands for the repeat.
  void ForgetRefusal() { refused_ = false; }

 private:
  // The one row selected once the command has run; Select on several rows keeps the first,
  // since the tree never holds more than one.
  QModelIndex Outcome(const QItemSelection& selection, SelectionFlags command) const {
    QModelIndex target;
    for (const QItemSelectionRange& range : selection) {
      if (range.isValid()) {
        target = QModelIndex(range.topLeft()).siblingAtColumn(0);
        break;
      }
    }
    QModelIndex result = (command & Clear) ? QModelIndex() : Selected();
    if (!target.isValid()) return result;
    if (command & Select) return target;
    if (command & Deselect) return result == target ? QModelIndex() : result;
    if (command & Toggle) return result == target ? QModelIndex() : target;
    return result;
  }

  void Change(const QModelIndex& next, const QModelIndex& cursor, bool moveCursor) {
    const QModelIndex now = Selected();
    if (next == now) {
      if (moveCursor) QItemSelectionModel::setCurrentIndex(cursor, NoUpdate);
      return;
    }
    const bool repeat = refused_ && tree_->inEvent_ > 0 && refusedFrom_ == now && refusedTo_ == next;
    // The sink runs other people's code, which may change the tree: hold on by persistent index.
    const QPersistentModelIndex from(now), to(next), at(cursor);
    const bool agreed = !repeat && tree_->MayChange(tree_->itemFromIndex(now), tree_->itemFromIndex(next));
    if (!agreed && !repeat) {
      refused_ = true;
      refusedFrom_ = from;
      refusedTo_ = to;
    }
    // A change made from inside the sink stands, and an item that went is not selected.
    if (Selected() != QModelIndex(from)) return;
    if (!agreed || (next.isValid() && !to.isValid())) {
      // A press moves the cursor before it selects; a refusal puts it back on the selection.
      if (from.isValid() && currentIndex() != QModelIndex(from)) MoveCursor(from);
      return;
    }
    if (moveCursor)
      Apply(to, at, true);
    else
      Apply(to, to, to.isValid());
  }

  PageTree* tree_;  // Not owned: the tree owns this.
  bool refused_ = false;
  QPersistentModelIndex refusedFrom_, refusedTo_;
};

PageTree::PageTree(QWidget* parent, TreeNotificationSink* sink) : QTreeWidget(parent), sink_(sink) {
  setObjectName(QStringLiteral("tree%1").arg(kControlId));
  setHeaderHidden(true);
  setColumnCount(1);
  setRootIsDecorated(true);  // buttons and lines at the root
  setSelectionMode(QAbstractItemView::SingleSelection);
  setFrameShape(QFrame::StyledPanel);
  QItemSelectionModel* standard = selectionModel();
  gate_ = new Gate(this);
  setSelectionModel(gate_);
  delete standard;
  // As the tree control does it: closing a branch over the selected item selects the branch,
  // so that the selection never hides in a closed one unless the sink wants it there.
  connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* branch) {
    QTreeWidgetItem* selected = SelectedItem();
    for (QTreeWidgetItem* it = selected ? selected->parent() : nullptr; it; it = it->parent())
      if (it == branch) {
        SelectItem(branch);
        return;
      }
  });
  hide();
}

intptr_t PageTree::DataOf(const QTreeWidgetItem* item) {
  return item ? static_cast<intptr_t>(item->data(0, Qt::UserRole).toLongLong()) : 0;
}

void PageTree::SetData(QTreeWidgetItem* item, intptr_t data) {
  if (item) item->setData(0, Qt::UserRole, QVariant::fromValue<qlonglong>(data));
}

QTreeWidgetItem* PageTree::SelectedItem() const { return itemFromIndex(gate_->Selected()); }

QTreeWidgetItem* PageTree::FirstVisibleItem() const { return topLevelItemCount() ? topLevelItem(0) : nullptr; }

bool PageTree::MayChange(QTreeWidgetItem* from, QTreeWidgetItem* to) {
  if (!sink_) return true;
  TreeSelChanging n{from, DataOf(from), to, DataOf(to)};
  int32_t result = 0;
  sink_->TreeSelChanging(n, &result);
  return result == 0;
}

bool PageTree::SelectItem(QTreeWidgetItem* item) {
  if (!item || item->treeWidget() != this) return false;
  if (item != SelectedItem()) setCurrentItem(item);
  return SelectedItem() == item;
}

namespace {

// Whether item is one of the going items or lies below one.
bool Goes(QTreeWidgetItem* item, const QSet<QTreeWidgetItem*>& going) {
  for (QTreeWidgetItem* it = item; it; it = it->parent())
    if (going.contains(it)) return true;
  return false;
}

// Where the selection goes when item goes: as the tree control does it, the next sibling of
// the topmost going item above it, else the previous one, else the parent.
QTreeWidgetItem* HeirOf(QTreeWidgetItem* item, const QSet<QTreeWidgetItem*>& going) {
  QTreeWidgetItem* top = item;
  for (QTreeWidgetItem* it = item; it; it = it->parent())
    if (going.contains(it)) top = it;
  QTreeWidgetItem* parent = top->parent();
  QTreeWidget* tree = top->treeWidget();
  auto sibling = [&](int i) { return parent ? parent->child(i) : tree->topLevelItem(i); };
  const int count = parent ? parent->childCount() : tree->topLevelItemCount();
  const int at = parent ? parent->indexOfChild(top) : tree->indexOfTopLevelItem(top);
  auto stays = [&](QTreeWidgetItem* s) { return s && !s->isHidden() && !going.contains(s); };
  for (int i = at + 1; i < count; ++i)
    if (stays(sibling(i))) return sibling(i);
  for (int i = at - 1; i >= 0; --i)
    if (stays(sibling(i))) return sibling(i);
  return parent;
}

}  // namespace

void PageTree::BeforeRemoving(const QList<QTreeWidgetItem*>& list) {
  const QSet<QTreeWidgetItem*> items(list.begin(), list.end());
  QTreeWidgetItem* selected = SelectedItem();
  if (selected && Goes(selected, items)) {
    QTreeWidgetItem* heir = HeirOf(selected, items);
    const QPersistentModelIndex from(indexFromItem(selected)), to(indexFromItem(heir));
    const bool agreed = MayChange(selected, heir);
    // A change made from inside the sink stands; otherwise the selection leaves the going items.
    if (gate_->Selected() == QModelIndex(from))
      gate_->Apply(agreed ? QModelIndex(to) : QModelIndex(), to, agreed && to.isValid());
  }
  // The cursor leaves too, without a word: it is no selection, and the view would move it later.
  QTreeWidgetItem* current = currentItem();
  if (current && Goes(current, items)) gate_->MoveCursor(indexFromItem(HeirOf(current, items)));
}

void PageTree::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
  QList<QTreeWidgetItem*> going;
  QTreeWidgetItem* parentItem = itemFromIndex(parent);
  for (int row = start; row <= end; ++row)
    if (QTreeWidgetItem* item = parentItem ? parentItem->child(row) : topLevelItem(row)) going.append(item);
  BeforeRemoving(going);
  QTreeWidget::rowsAboutToBeRemoved(parent, start, end);
}

bool PageTree::event(QEvent* event) {
  if (gate_) gate_->ForgetRefusal();
  ++inEvent_;
  const bool done = QTreeWidget::event(event);
  --inEvent_;
  return done;
}

bool PageTree::viewportEvent(QEvent* event) {
  if (gate_) gate_->ForgetRefusal();
  ++inEvent_;
  const bool done = QTreeWidget::viewportEvent(event);
  --inEvent_;
  return done;
}

void PageTree::mouseMoveEvent(QMouseEvent* event) {
  if (event->buttons() != Qt::NoButton) {
    event->accept();
    return;
  }
  QTreeWidget::mouseMoveEvent(event);
}

}  // namespace zantrix::ui
