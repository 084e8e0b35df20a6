/*
 * Keeps tree item entries in a growable array and finds them by owner and three keys through a
 * hash index beside it. A caller takes an index from TakeFree and fills it with Store, which links
 * the entry into the index; Free and FreeOwner unlink it again. Entries with equal keys share one
 * slot and are chained through nextSame_ by entry index, so Rehash can move slots without touching
 * the chains. Growth may reallocate the entries, so pointers from At and InUse must not be held
 * across TakeFree.
 */
#include "devicepage/tree_item_table.h"

namespace zantrix::devicepage {

namespace {

// Doubles from 16 to a power of two, as the probe masks need: 128 entries give 256 slots, 384 give
// 1024. At most half the slots fill, so every probe meets an empty one and ends.
constexpr size_t SlotCountFor(size_t entries) {
  size_t n = 16;
  while (n < 2 * entries) n *= 2;
  return n;
}

}  // namespace

TreeItemTable::TreeItemTable()
    : entries_(kGrowth, TreeItemEntry{}), nextSame_(kGrowth, -1), slots_(SlotCountFor(kGrowth), Slot{{}, -1}) {}

const TreeItemEntry* TreeItemTable::At(int32_t index) const {
  if (index < 0 || index >= capacity()) return nullptr;
  return &entries_[static_cast<size_t>(index)];
}

// The null test keeps a null item from matching a free entry.
const TreeItemEntry* TreeItemTable::InUse(int32_t index, const QTreeWidgetItem* item) const {
  const TreeItemEntry* e = At(index);
  return e && e->item && e->item == item ? e : nullptr;
}

size_t TreeItemTable::Hash(const Key& key) {
  uint64_t h = reinterpret_cast<uintptr_t>(key.owner);
  // The casts through uint32_t stop a negative key2 from sign-extending over key1's half.
  h ^= (static_cast<uint64_t>(static_cast<uint32_t>(key.key1)) << 32) | static_cast<uint32_t>(key.key2);
  h *= 0x9E3779B97F4A7C15ull;
  h ^= static_cast<uint32_t>(key.key3);
  h *= 0xC2B2AE3D27D4EB4Full;
  // The masks keep only low bits, so high ones are folded down.
  return static_cast<size_t>(h ^ (h >> 29));
}

size_t TreeItemTable::SlotOf(const Key& key) const {
  const size_t mask = slots_.size() - 1;
  size_t at = Hash(key) & mask;
  while (slots_[at].first >= 0 && !(slots_[at].key == key)) at = (at + 1) & mask;
  return at;
}

int32_t TreeItemTable::Find(void* owner, int32_t key1, int32_t key2, int32_t key3) const {
  return slots_[SlotOf(Key{owner, key1, key2, key3})].first;
}

void TreeItemTable::Index(int32_t index) {
  const TreeItemEntry& e = entries_[static_cast<size_t>(index)];
  Slot& slot = slots_[SlotOf(Key{e.owner, e.key1, e.key2, e.key3})];
  if (slot.first < 0) {
    slot = Slot{Key{e.owner, e.key1, e.key2, e.key3}, index};
    nextSame_[static_cast<size_t>(index)] = -1;
    return;
  }
  // An equal key is in use already: into its chain, which stays in ascending order.
  int32_t* link = &slot.first;
  while (*link >= 0 && *link < index) link = &nextSame_[static_cast<size_t>(*link)];
  // With chain 3, 9 and index 5, the walk stops at 3's link: 5 then points to 9, and 3 to 5.
  nextSame_[static_cast<size_t>(index)] = *link;
  *link = index;
}

void TreeItemTable::Unindex(int32_t index) {
  const TreeItemEntry& e = entries_[static_cast<size_t>(index)];
  size_t at = SlotOf(Key{e.owner, e.key1, e.key2, e.key3});
  int32_t* link = &slots_[at].first;
  while (*link >= 0 && *link != index) link = &nextSame_[static_cast<size_t>(*link)];
  if (*link < 0) return;  // not indexed: nothing to undo
  *link = nextSame_[static_cast<size_t>(index)];
  // While duplicates remain, the next lowest entry has become the slot's first and the slot stays.
  if (slots_[at].first < 0) EraseSlot(at);
}

void TreeItemTable::EraseSlot(size_t at) {
  // Moves later members of the probe run back into the hole, so that no lookup stops early.
  const size_t mask = slots_.size() - 1;
  size_t hole = at;
  for (size_t next = (hole + 1) & mask; slots_[next].first >= 0; next = (next + 1) & mask) {
    size_t home = Hash(slots_[next].key) & mask;
    // The member stays when its home lies cyclically in (hole, next].
    bool stays = hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
    // With 16 slots, hole 14 and next 1, a member with home 15 stays, while one with home 14 moves
    // into the hole.
    if (stays) continue;
    slots_[hole] = slots_[next];
    hole = next;
  }
  slots_[hole].first = -1;
}

bool TreeItemTable::Rehash(size_t slotCount) {
  std::vector<Slot> old;
  try {
    old.assign(slotCount, Slot{{}, -1});
  } catch (const std::bad_alloc&) {
    return false;
  }
  // After the swap, old holds the previous slots; a failed allocation above leaves slots_
  // untouched.
  old.swap(slots_);
  const size_t mask = slots_.size() - 1;
  for (const Slot& s : old) {
    if (s.first < 0) continue;
    // Keys in the slots are distinct, so the first empty slot will do without comparing.
    size_t at = Hash(s.key) & mask;
    while (slots_[at].first >= 0) at = (at + 1) & mask;
    slots_[at] = s;  // the chain of equal keys goes along unchanged
  }
  return true;
}

// Reserves nothing: a second call before Store returns the same index.
int32_t TreeItemTable::TakeFree() {
  for (int32_t i = firstMaybeFree_; i < capacity(); ++i) {
    if (!entries_[static_cast<size_t>(i)].item) {
      firstMaybeFree_ = i;
      return i;
    }
  }
  int32_t first = capacity();
  const size_t grown = entries_.size() + kGrowth;
  try {
    // The index first, so that a failure leaves everything as it was.
    if (SlotCountFor(grown) != slots_.size() && !Rehash(SlotCountFor(grown))) return -1;
    nextSame_.resize(grown, -1);
    entries_.resize(grown, TreeItemEntry{});
  } catch (const std::bad_alloc&) {
    nextSame_.resize(entries_.size());
    return -1;  // the table stays as it was; a larger index does no harm
  }
  firstMaybeFree_ = first;
  return first;
}

void TreeItemTable::Store(int32_t index, const TreeItemEntry& entry) {
  if (index < 0 || index >= capacity()) return;
  // Must precede the overwrite, because Unindex finds the chain by the keys still in the entry.
  if (entries_[static_cast<size_t>(index)].item) Unindex(index);
  entries_[static_cast<size_t>(index)] = entry;
  if (entry.item) Index(index);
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
