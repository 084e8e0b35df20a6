// The tree item table's lookups against a plain scan of its entries, over long mixed runs of
// stores, overwrites, frees and owner frees, with many equal keys and growth.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "devicepage/tree_item_table.h"

namespace zantrix::devicepage {
namespace {

QTreeWidgetItem* Item(uintptr_t n) { return reinterpret_cast<QTreeWidgetItem*>(n * 16); }

int32_t ScanFind(const TreeItemTable& t, void* owner, int32_t k1, int32_t k2, int32_t k3) {
  for (int32_t i = 0; i < t.capacity(); ++i) {
    const TreeItemEntry* e = t.At(i);
    if (e->item && e->owner == owner && e->key1 == k1 && e->key2 == k2 && e->key3 == k3) return i;
  }
  return -1;
}

TEST(TreeItemTableIndex, FindsWhatAScanFindsThroughMixedRuns) {
  int owners[3];
  struct Mix {
    int keyRange;  // few keys: long chains of equal ones; many: mostly distinct
    int steps;
  } mixes[] = {{4, 3000}, {60, 6000}, {100000, 6000}};
  for (const Mix& mix : mixes) {
    SCOPED_TRACE(mix.keyRange);
    TreeItemTable t;
    std::mt19937 random(static_cast<unsigned>(mix.keyRange));
    auto pick = [&](int n) { return static_cast<int32_t>(random() % static_cast<unsigned>(n)); };
    uintptr_t made = 0;
    for (int step = 0; step < mix.steps; ++step) {
      void* owner = &owners[pick(3)];
      int32_t k1 = pick(mix.keyRange), k2 = pick(2), k3 = -pick(2);
      switch (pick(10)) {
        case 0:  // a free entry, by index, in use or not
          t.Free(pick(t.capacity()));
          break;
        case 1:  // an entry in use overwritten with other values
          if (int32_t i = pick(t.capacity()); t.At(i)->item) t.Store(i, {owner, k1, k2, k3, Item(++made)});
          break;
        case 2:
          if (pick(50) == 0) t.FreeOwner(owner);
          break;
        default: {
          int32_t e = t.TakeFree();
          ASSERT_GE(e, 0);
          t.Store(e, {owner, k1, k2, k3, Item(++made)});
        }
      }
      // Every key a step touches, and one of an entry chosen at random.
      const TreeItemEntry* other = t.At(pick(t.capacity()));
      ASSERT_EQ(t.Find(owner, k1, k2, k3), ScanFind(t, owner, k1, k2, k3)) << "step " << step;
      ASSERT_EQ(t.Find(other->owner, other->key1, other->key2, other->key3),
                ScanFind(t, other->owner, other->key1, other->key2, other->key3))
          << "step " << step;
    }
    // At the end, every key that was ever possible.
    for (int o = 0; o < 3; ++o)
      for (int32_t k1 = 0; k1 < std::min(mix.keyRange, 200); ++k1)
        for (int32_t k2 = 0; k2 < 2; ++k2)
          for (int32_t k3 = 0; k3 > -2; --k3)
            ASSERT_EQ(t.Find(&owners[o], k1, k2, k3), ScanFind(t, &owners[o], k1, k2, k3));
  }
}

TEST(TreeItemTableIndex, EqualKeysAreFoundLowestFirstWhateverTheOrderTheyCameIn) {
  TreeItemTable t;
  int a = 0;
  for (int32_t i : {7, 2, 9, 4}) t.Store(i, {&a, 1, 1, 1, Item(i + 1)});
  int32_t expected[] = {2, 4, 7, 9, -1};
  for (int32_t e : expected) {
    EXPECT_EQ(t.Find(&a, 1, 1, 1), e);
    t.Free(e);
  }
  // Storing a free-marked entry over one in use takes it out of the index too.
  t.Store(3, {&a, 5, 5, 5, Item(1)});
  t.Store(3, {&a, 5, 5, 5, nullptr});
  EXPECT_EQ(t.Find(&a, 5, 5, 5), -1);
  EXPECT_EQ(t.TakeFree(), 0);
}

}  // namespace
}  // namespace zantrix::devicepage
