// The page's table of tree items: each item's data value is the index of its entry. The table
// starts with 128 entries and grows by 128 when no entry is free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <unordered_map>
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
  // Throws std::bad_alloc when the index has no room for the entry; the table is then as it was.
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
  struct KeyHash {
    size_t operator()(const Key& key) const noexcept;
  };
  // The entries in use with the same four values: the lowest of them and how many there are.
  struct Same {
    int32_t lowest;
    int32_t count;
  };
  static Key KeyOf(const TreeItemEntry& e) { return Key{e.owner, e.key1, e.key2, e.key3}; }
  void Unindex(int32_t index);

  std::vector<TreeItemEntry> entries_;
  // The four values of the entries in use, so that a lookup does not scan the entries.
  // Entries with equal values are rare: when the lowest of them goes, the next is looked for
  // among the entries after it. The index's nodes come from a pool of their own, where they
  // lie together rather than among the tree's widget items, so that lookups among 10,000
  // items still find them in the cache.
  std::pmr::unsynchronized_pool_resource nodes_;
  std::pmr::unordered_map<Key, Same, KeyHash> index_{&nodes_};
  // Every entry below this index is in use, so the search for a free one starts here;
  // adding n items in a row is then linear, not quadratic.
  int32_t firstMaybeFree_ = 0;
};

}  // namespace zantrix::devicepage
