// The tree view of a page (control 3001): a child of the main window over the tab control's
// display area. Before its selection changes it asks the window it lies in, which may refuse.
#pragma once

#include <QList>
#include <QTreeWidget>
#include <cstdint>

namespace zantrix::ui {

// The selection is about to move from oldItem to newItem (either may be null); each item's
// data value travels with it.
struct TreeSelChanging {
  QTreeWidgetItem* oldItem;
  intptr_t oldData;
  QTreeWidgetItem* newItem;
  intptr_t newData;
};

// Implemented by whoever answers for the tree (its page, or the main window handing it on to the
// page shown now): the tree asks it before every change of its selection, by a click, a key or
// a program. A non-zero result refuses it.
class TreeNotificationSink {
 public:
  virtual void TreeSelChanging(const TreeSelChanging& notification, int32_t* result) = 0;

 protected:
  ~TreeNotificationSink() = default;
};

// The tree holds at most one selected item. Every change of it, whatever asks for it (a press
// of any mouse button on an item or on the empty area, Ctrl+press, cursor keys, Home, End,
// PageUp, PageDown, type-ahead, setCurrentItem, setSelected, clearSelection, SelectItem, an
// item that goes, a branch closed over the selected item), passes through one selection model of the tree's own, which
// asks the sink first; a refusal keeps the selection and the cursor where they are. Moving the mouse with a button held
// selects nothing (a press does, and, on the selected item, its release), so that a drag is not a string of changes.
// clear() empties the whole tree without a word.
class PageTree : public QTreeWidget {
  Q_OBJECT

 public:
  static constexpr int kControlId = 3001;

  // Hidden, buttons and lines at the root, selection always shown. sink may be null (no one
  // is asked); not owned.
  PageTree(QWidget* parent, TreeNotificationSink* sink);

  // An item's data value (the tree's item parameter).
  static intptr_t DataOf(const QTreeWidgetItem* item);
  static void SetData(QTreeWidgetItem* item, intptr_t data);

  // Selects item as a click would: the sink is asked first. Returns whether it is selected now.
  bool SelectItem(QTreeWidgetItem* item);
  // The first visible item, or null for an empty tree.
  QTreeWidgetItem* FirstVisibleItem() const;
  QTreeWidgetItem* SelectedItem() const;

  // Call before items (with their children) leave the tree, while whatever the sink knows of
  // them is still known. When the selection is on one of them or below, it moves to the
  // nearest item that stays (the next sibling of the topmost one going, else the previous,
  // else its parent; none at the root), the sink asked first with the going item as the old
  // one. A refusal cannot keep an item that goes: the selection is then none, and the sink has
  // already been told. Removals not announced so are still told, from inside the removal,
  // where the sink must not change the tree.
  void BeforeRemoving(const QList<QTreeWidgetItem*>& items);

 protected:
  bool event(QEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;

 private:
  class Gate;
  friend class Gate;

  // Asks the sink whether the selection may move from one item to the other.
  bool MayChange(QTreeWidgetItem* from, QTreeWidgetItem* to);

  TreeNotificationSink* sink_;  // Not owned.
  Gate* gate_ = nullptr;        // Owned by the tree as its QObject child.
  int inEvent_ = 0;             // depth of the tree's own event handling
};

}  // namespace zantrix::ui
