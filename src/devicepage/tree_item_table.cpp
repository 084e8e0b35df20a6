#include "devicepage/tree_item_table.h"

namespace zantrix::devicepage {

TreeItemTable::TreeItemTable() : entries_(kGrowth, TreeItemEntry{}) {}

const TreeItemEntry* TreeItemTable::At(int32_t index) const {
  if (index < 0 || index >= capacity()) return nullptr;
  return &entries_[static_cast<size_t>(index)];
}

const TreeItemEntry* TreeItemTable::InUse(int32_t index, const QTreeWidgetItem* item) const {
  const TreeItemEntry* e = At(index);
  return e && e->item && e->item == item ? e : nullptr;
}

int32_t TreeItemTable::Find(void* owner, int32_t key1, int32_t key2, int32_t key3) const {
  for (size_t i = 0; i < entries_.size(); ++i) {
    const TreeItemEntry& e = entries_[i];
    if (e.item && e.owner == owner && e.key1 == key1 && e.key2 == key2 && e.key3 == key3)
      return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t TreeItemTable::TakeFree() {
  for (int32_t i = firstMaybeFree_; i < capacity(); ++i) {
    if (!entries_[static_cast<size_t>(i)].item) {
      firstMaybeFree_ = i;
      return i;
    }
  }
  firstMaybeFree_ = capacity();
  int32_t first = capacity();
  try {
    entries_.resize(entries_.size() + kGrowth, TreeItemEntry{});
  } catch (const std::bad_alloc&) {
    return -1;  // the table stays as it was
  }
  return first;
}

void TreeItemTable::Store(int32_t index, const TreeItemEntry& entry) {
  if (index < 0 || index >= capacity()) return;
  entries_[static_cast<size_t>(index)] = entry;
  if (index == firstMaybeFree_ && entry.item) ++firstMaybeFree_;
}

void TreeItemTable::Free(int32_t index) {
  if (index < 0 || index >= capacity()) return;
  entries_[static_cast<size_t>(index)].item = nullptr;
  if (index < firstMaybeFree_) firstMaybeFree_ = index;
}

void TreeItemTable::FreeOwner(void* owner) {
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].item && entries_[i].owner == owner) Free(static_cast<int32_t>(i));
}

}  // namespace zantrix::devicepage
