#include "devicepage/tree_item_table.h"

#include <new>

namespace zantrix::devicepage {

TreeItemTable::TreeItemTable() : entries_(kGrowth, TreeItemEntry{}) {}

const TreeItemEntry* TreeItemTable::At(int32_t index) const {
  if (index < 0 || index >= capacity()) return nullptr;
  return &entries_[static_cast<size_t>(index)];
}

// The null test keeps a null item from matching a free entry.
const TreeItemEntry* TreeItemTable::InUse(int32_t index, const QTreeWidgetItem* item) const {
  const TreeItemEntry* e = At(index);
  return e && e->item && e->item == item ? e : nullptr;
}

size_t TreeItemTable::KeyHash::operator()(const Key& key) const noexcept {
  // The owner's address and three small numbers, mixed so that neighbouring keys spread.
  uint64_t h = reinterpret_cast<uintptr_t>(key.owner);
  h ^= (static_cast<uint64_t>(static_cast<uint32_t>(key.key1)) << 32) | static_cast<uint32_t>(key.key2);
  h *= 0x9E3779B97F4A7C15ull;
  h ^= static_cast<uint32_t>(key.key3);
  h *= 0xC2B2AE3D27D4EB4Full;
  return static_cast<size_t>(h ^ (h >> 29));
}

int32_t TreeItemTable::Find(void* owner, int32_t key1, int32_t key2, int32_t key3) const {
  auto it = index_.find(Key{owner, key1, key2, key3});
  return it == index_.end() ? -1 : it->second.lowest;
}

void TreeItemTable::Unindex(int32_t index) {
  const Key key = KeyOf(entries_[static_cast<size_t>(index)]);
  auto it = index_.find(key);
  if (it == index_.end()) return;
  Same& same = it->second;
  if (--same.count == 0) {
    index_.erase(it);
    return;
  }
  if (same.lowest != index) return;
  // The lowest went: the next one with these values lies after it.
  for (int32_t i = index + 1; i < capacity(); ++i) {
    const TreeItemEntry& e = entries_[static_cast<size_t>(i)];
    if (e.item && KeyOf(e) == key) {
      same.lowest = i;
      return;
    }
  }
}

int32_t TreeItemTable::TakeFree() {
  for (int32_t i = firstMaybeFree_; i < capacity(); ++i) {
    if (!entries_[static_cast<size_t>(i)].item) {
      firstMaybeFree_ = i;
      return i;
    }
  }
  int32_t first = capacity();
  try {
    entries_.resize(entries_.size() + kGrowth, TreeItemEntry{});
  } catch (const std::bad_alloc&) {
    return -1;  // the table stays as it was
  }
  firstMaybeFree_ = first;
  return first;
}

void TreeItemTable::Store(int32_t index, const TreeItemEntry& entry) {
  if (index < 0 || index >= capacity()) return;
  TreeItemEntry& e = entries_[static_cast<size_t>(index)];
  // An entry in use that keeps its four values keeps its place in the index.
  const bool sameValues = e.item && entry.item && KeyOf(e) == KeyOf(entry);
  if (entry.item && !sameValues) {
    // In before the old values go out: only this can fail, and then nothing has changed.
    Same& same = index_.try_emplace(KeyOf(entry), Same{index, 0}).first->second;
    ++same.count;
    if (index < same.lowest) same.lowest = index;
  }
  if (e.item && !sameValues) Unindex(index);
  e = entry;
  if (index == firstMaybeFree_ && entry.item) ++firstMaybeFree_;
  if (!entry.item && index < firstMaybeFree_) firstMaybeFree_ = index;
}

void TreeItemTable::Free(int32_t index) {
  if (index < 0 || index >= capacity()) return;
  TreeItemEntry& e = entries_[static_cast<size_t>(index)];
  if (e.item) Unindex(index);
  e.item = nullptr;
  if (index < firstMaybeFree_) firstMaybeFree_ = index;
}

// Goes through the whole array, since the hash needs all four values and cannot look up an owner
// alone.
void TreeItemTable::FreeOwner(void* owner) {
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].item && entries_[i].owner == owner) Free(static_cast<int32_t>(i));
}

}  // namespace zantrix::devicepage
