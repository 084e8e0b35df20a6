// The page's table of tree items: each item's data value is the index of its entry. The table
// starts with 128 entries and grows by 128 when no entry is free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

class QTreeWidgetItem;

namespace zantrix::devicepage {

struct TreeItemEntry {
  void* owner;
  int32_t key1;
  int32_t key2;
  int32_t key3;
  QTreeWidgetItem* item;  // null marks a free entry, whatever the other fields hold
};

class TreeItemTable {
 public:
  static constexpr int32_t kGrowth = 128;

  TreeItemTable();

  int32_t capacity() const { return static_cast<int32_t>(entries_.size()); }
  // Null for an index outside the table.
  const TreeItemEntry* At(int32_t index) const;
  // The entry at index when it is in use and holds item; else null.
  const TreeItemEntry* InUse(int32_t index, const QTreeWidgetItem* item) const;

  // The first entry in use whose four values all match; -1 when none.
  int32_t Find(void* owner, int32_t key1, int32_t key2, int32_t key3) const;
  // The lowest free entry, growing the table by 128 when there is none; -1 when it cannot
  // grow. The entry stays free until Store.
  int32_t TakeFree();
  void Store(int32_t index, const TreeItemEntry& entry);
  void Free(int32_t index);
  // Frees every entry in use whose owner is owner.
  void FreeOwner(void* owner);

 private:
  struct Key {
    void* owner;
    int32_t key1, key2, key3;
    bool operator==(const Key&) const = default;
  };
  // One slot per distinct key in use, holding the lowest entry with it; open addressing with
  // linear probing, so that a lookup touches one or two cache lines whatever the table holds.
  struct Slot {
    Key key;
    int32_t first;  // -1: empty
  };
  static_assert(sizeof(Slot) <= 32);

  static size_t Hash(const Key& key);
  size_t SlotOf(const Key& key) const;  // the slot holding key, or the empty one ending its run
  void Index(int32_t index);
  void Unindex(int32_t index);
  void EraseSlot(size_t at);
  bool Rehash(size_t slotCount);

  std::vector<TreeItemEntry> entries_;
  // Entries in use with equal keys, in ascending order: each one's next, -1 at the end. Such
  // duplicates are rare, so the chains are short.
  std::vector<int32_t> nextSame_;
  // A power of two, at least twice the entries, sized whenever the entries are: storing an
  // entry never allocates.
  std::vector<Slot> slots_;
  // Every entry below this index is in use, so the search for a free one starts here;
  // adding n items in a row is then linear, not quadratic.
  int32_t firstMaybeFree_ = 0;
};

}  // namespace zantrix::devicepage
