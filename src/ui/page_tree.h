// The tree view of a page (control 3001): a child of the main window over the tab control's
// display area. Before its selection changes it asks the window it lies in, which may refuse.
#pragma once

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

// Implemented by the window the trees lie in (the main window): the tree asks it before every
// change of its selection, by a click, a key or a program. A non-zero result refuses it.
class TreeNotificationSink {
 public:
  virtual void TreeSelChanging(const TreeSelChanging& notification, int32_t* result) = 0;

 protected:
  ~TreeNotificationSink() = default;
};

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

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

 private:
  // Asks the sink whether the selection may move to item.
  bool MayChangeTo(QTreeWidgetItem* item);

  TreeNotificationSink* sink_;  // Not owned.
  bool allowed_ = false;        // a change the sink has already agreed to is under way
};

}  // namespace zantrix::ui
