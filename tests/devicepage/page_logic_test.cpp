// The device page's pure rules: command ids, media connections, the tree item table and the
// component set's release order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devicepage/component_set.h"
#include "devicepage/media_routes.h"
#include "devicepage/toolbar_ids.h"
#include "devicepage/tree_item_table.h"
#include "zantrix/quiet_component.h"

namespace zantrix::devicepage {
namespace {

using ::testing::ElementsAre;

TEST(ToolbarIds, CommandIdsFoldTheComponentIndexIntoSixteenSlots) {
  struct Row {
    int32_t index, subId;
    uint32_t id;
  } rows[] = {
      {0, 0, 4544},   // the first id
      {2, 1, 4553},   // component 2, button 1
      {15, 3, 4607},  // the last id that decodes uniquely
      {16, 0, 4544},  // component 16 shares component 0's ids
      {17, 2, 4550},  // component 17 clashes with component 1
      {32, 3, 4547},  // the last plug-in of a full page
      {1, 7, 4551},   // only the low two bits of subId count
  };
  for (const Row& r : rows) {
    EXPECT_EQ(ToolbarCommandId(r.index, r.subId), r.id) << r.index << "/" << r.subId;
    EXPECT_EQ(ToolbarCommandId(r.index, r.subId), 4544u + 4 * (r.index % 16) + (r.subId & 3));
    EXPECT_EQ(CommandComponentIndex(r.id), r.index % 16);
    EXPECT_EQ(CommandSubId(r.id), r.subId & 3);
  }
}

TEST(MediaConnections, BothTablesDescribeTheSameConnections) {
  MediaConnections m;
  m.Clear();
  // Three outputs, two filters taking all of them: each output lists both filters in order.
  for (int f = 0; f < 2; ++f)
    for (int j = 0; j < 3; ++j) ASSERT_TRUE(m.Connect(j, f));
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(m.routes[j].count, 2);
    EXPECT_EQ(m.routes[j].filterIndex[0], 0);
    EXPECT_EQ(m.routes[j].filterIndex[1], 1);
    EXPECT_EQ(m.routes[j].inputIndex[0], j);
    EXPECT_EQ(m.routes[j].inputIndex[1], j);
  }
  for (int f = 0; f < 2; ++f) {
    EXPECT_EQ(m.inputs[f].count, 3);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(m.inputs[f].mediaIndex[k], k);
  }
  const int32_t perMedia[3] = {100, 200, 300};
  int32_t values[16];
  EXPECT_EQ(m.ValuesFor(1, perMedia, values), 3);
  EXPECT_THAT(std::vector<int32_t>(values, values + 3), ElementsAre(100, 200, 300));
  const int32_t* direct = nullptr;
  EXPECT_EQ(m.ValuesFor(1, perMedia, values, &direct), 3);
  EXPECT_EQ(direct, perMedia) << "inputs in output order need no copy";

  // Outputs 2 and 0 into one filter: input 0 is output 2, so the values are gathered.
  m.Clear();
  m.Connect(2, 0);
  m.Connect(0, 0);
  EXPECT_EQ(m.ValuesFor(0, perMedia, values, &direct), 2);
  EXPECT_EQ(direct, values);
  EXPECT_THAT(std::vector<int32_t>(direct, direct + 2), ElementsAre(300, 100));
}

TEST(MediaConnections, OutOfRangeAndFullSidesChangeNothing) {
  MediaConnections m;
  m.Clear();
  EXPECT_FALSE(m.Connect(16, 0));
  EXPECT_FALSE(m.Connect(-1, 0));
  EXPECT_FALSE(m.Connect(0, 16));
  for (int j = 0; j < 16; ++j) ASSERT_TRUE(m.Connect(j, 3));
  EXPECT_EQ(m.inputs[3].count, 16);
  // A filter's inputs are full at 16; a second connection of output 0 is refused too.
  EXPECT_FALSE(m.Connect(0, 3));
  EXPECT_EQ(m.routes[0].count, 1);
  int32_t values[16];
  EXPECT_EQ(m.ValuesFor(4, nullptr, values), 0) << "a filter without inputs gets no values";
}

TEST(MediaConnections, CountsAreClippedToTheHostsArrays) {
  struct Row {
    int32_t in, media, infos;
  } rows[] = {{-5, 0, 0}, {0, 0, 0}, {3, 3, 3}, {16, 16, 16}, {17, 16, 17}, {32, 16, 32}, {40, 16, 32}};
  for (const Row& r : rows) {
    EXPECT_EQ(ClipMediaCount(r.in), r.media) << r.in;
    EXPECT_EQ(ClipInfoCount(r.in), r.infos) << r.in;
  }
  const int32_t values[] = {11, 10, 12};
  EXPECT_TRUE(FormatAccepted(10, values, 3));
  EXPECT_FALSE(FormatAccepted(10, values, 1)) << "only the first count values are compared";
  EXPECT_FALSE(FormatAccepted(13, values, 3));
}

QTreeWidgetItem* Item(uintptr_t n) { return reinterpret_cast<QTreeWidgetItem*>(n * 16); }

TEST(TreeItemTable, GrowsBy128AndReusesTheLowestFreeEntry) {
  TreeItemTable t;
  EXPECT_EQ(t.capacity(), 128);
  for (int i = 0; i < 129; ++i) {
    int32_t e = t.TakeFree();
    ASSERT_EQ(e, i);
    t.Store(e, {nullptr, i, 0, 0, Item(i + 1)});
  }
  EXPECT_EQ(t.capacity(), 256) << "the 129th item grows the table once";
  t.Free(5);
  t.Free(3);
  EXPECT_EQ(t.TakeFree(), 3);
  t.Store(3, {nullptr, 3, 0, 0, Item(300)});
  EXPECT_EQ(t.TakeFree(), 5);
  t.Store(5, {nullptr, 5, 0, 0, Item(500)});
  EXPECT_EQ(t.TakeFree(), 129);
}

TEST(TreeItemTable, LookupNeedsAllFourValuesAndAnEntryInUse) {
  TreeItemTable t;
  int a = 0, b = 0;
  t.Store(0, {&a, 1, 2, 3, Item(1)});
  t.Store(1, {&b, 1, 2, 3, Item(2)});
  t.Store(2, {&a, 1, 2, 3, Item(3)});
  struct Row {
    void* owner;
    int32_t k1, k2, k3;
    int32_t found;
  } rows[] = {
      {&a, 1, 2, 3, 0},                           // the first of two equal entries
      {&b, 1, 2, 3, 1},       {&a, 1, 2, 4, -1},  // key3 differs
      {&a, 0, 2, 3, -1},                          // key1 differs
      {nullptr, 1, 2, 3, -1},
  };
  for (const Row& r : rows) EXPECT_EQ(t.Find(r.owner, r.k1, r.k2, r.k3), r.found);
  t.Free(0);
  EXPECT_EQ(t.Find(&a, 1, 2, 3), 2) << "a free entry keeps its values but is never found";
  EXPECT_EQ(t.InUse(0, Item(1)), nullptr);
  EXPECT_NE(t.InUse(2, Item(3)), nullptr);
  EXPECT_EQ(t.InUse(2, Item(4)), nullptr) << "the entry must hold that very item";
  EXPECT_EQ(t.InUse(999, Item(3)), nullptr);
  t.FreeOwner(&a);
  EXPECT_EQ(t.Find(&a, 1, 2, 3), -1);
  EXPECT_EQ(t.Find(&b, 1, 2, 3), 1);
}

// A stand-in extension object that writes its releases into a shared list.
// Each face's Component slots do nothing.
struct Probe : zx::QuietComponent<zx::PlugIn>, zx::QuietComponent<zx::Filter>, zx::QuietComponent<zx::CardManager> {
  Probe(std::string n, std::vector<std::string>* l) : name(std::move(n)), log(l) {}
  std::string name;
  std::vector<std::string>* log;
  uint32_t refs = 1;
  // The count of the object this probe is one interface of, when it shares one.
  uint32_t* shared = nullptr;
  zx::HResult ZX_CALL QueryInterface(const zx::Guid*, void**) override { return zx::E_NOINTERFACE; }
  uint32_t ZX_CALL AddRef() override { return shared ? ++*shared : ++refs; }
  uint32_t ZX_CALL Release() override {
    log->push_back(name);
    return shared ? --*shared : --refs;
  }
  zx::HResult ZX_CALL Init(zx::HostServices*, zx::CardManager*, zx::SettingsStorage*, zx::Logger*) override {
    return 0;
  }
  zx::HResult ZX_CALL Reserved16() override { return 0; }
  zx::HResult ZX_CALL OnHostEvent(int32_t, int32_t, int32_t, int32_t, int32_t) override { return 0; }
  zx::HResult ZX_CALL Init(zx::HostServices*, zx::SettingsStorage*, zx::Logger*, int32_t,
                           zx::MediaDescriptor**) override {
    return 0;
  }
  zx::HResult ZX_CALL OnMediaValues(int32_t, const int32_t*, int32_t) override { return 0; }
  zx::HResult ZX_CALL OnMediaEvent(int32_t, int32_t, int32_t, int32_t) override { return 0; }
  zx::HResult ZX_CALL OnMediaEvent2(int32_t, int32_t, int32_t, int32_t) override { return 0; }
  zx::HResult ZX_CALL Init(zx::HostServices*, const char**, const zx::ModelSummary*, int32_t, zx::SettingsStorage*,
                           zx::Logger*) override {
    return 0;
  }
  zx::HResult ZX_CALL GetMedia(int32_t*, zx::MediaDescriptor**) override { return 0; }
};

TEST(ComponentSet, ReleasesCardManagerFiltersComponentsPlugInsEachOnce) {
  std::vector<std::string> log;
  Probe card("card", &log), f1("filter1", &log), f2("filter2", &log), p1("plugin1", &log);
  Probe cc("card.component", &log), fc1("filter1.component", &log), fc2("filter2.component", &log),
      pc1("plugin1.component", &log);
  // Each object is two interface pointers with one count: the page holds one reference on each.
  uint32_t counts[4] = {2, 2, 2, 2};
  Probe* faces[4][2] = {{&card, &cc}, {&f1, &fc1}, {&f2, &fc2}, {&p1, &pc1}};
  for (int i = 0; i < 4; ++i) faces[i][0]->shared = faces[i][1]->shared = &counts[i];
  zx::ExtensionModule modCard{}, modF1{}, modF2{}, modP1{};
  {
    ComponentSet set;
    set.SetCardManager(zx::RefPtr<zx::CardManager>::Adopt(&card));
    set.AddComponent(zx::RefPtr<zx::Component>::Adopt(static_cast<zx::CardManager*>(&cc)), &modCard);
    set.AddFilter(zx::RefPtr<zx::Filter>::Adopt(&f1));
    set.AddComponent(zx::RefPtr<zx::Component>::Adopt(static_cast<zx::Filter*>(&fc1)), &modF1);
    set.AddFilter(zx::RefPtr<zx::Filter>::Adopt(&f2));
    set.AddComponent(zx::RefPtr<zx::Component>::Adopt(static_cast<zx::Filter*>(&fc2)), &modF2);
    set.AddPlugIn(zx::RefPtr<zx::PlugIn>::Adopt(&p1));
    set.AddComponent(zx::RefPtr<zx::Component>::Adopt(static_cast<zx::PlugIn*>(&pc1)), &modP1);

    EXPECT_EQ(set.componentCount(), 4);
    EXPECT_EQ(set.FindModule(static_cast<zx::Filter*>(&fc2)), &modF2);
    EXPECT_EQ(set.FindModule(&log), nullptr);
    EXPECT_EQ(set.IndexOf(static_cast<zx::PlugIn*>(&pc1)), 3);
    set.ReleaseAll();
    EXPECT_EQ(set.FindModule(static_cast<zx::Filter*>(&fc2)), &modF2) << "loggers still ask while releases run";
  }  // the destructor releases nothing a second time
  EXPECT_THAT(log, ElementsAre("card", "filter1", "filter2", "card.component", "filter1.component", "filter2.component",
                               "plugin1.component", "plugin1"));
  EXPECT_THAT(counts, ElementsAre(0u, 0u, 0u, 0u));
}

// An object that answers 0 at its first Release is gone: its other pointer is not released
// again, whatever its address. The set tells its objects apart by their places.
TEST(ComponentSet, AnObjectGoneAtItsFirstReleaseKeepsItsOtherPointerUnreleased) {
  std::vector<std::string> log;
  Probe card("card", &log), cc("card.component", &log), p1("plugin1", &log), pc1("plugin1.component", &log);
  uint32_t cardCount = 1, plugInCount = 2;  // the card manager kept one reference too few
  card.shared = cc.shared = &cardCount;
  p1.shared = pc1.shared = &plugInCount;
  zx::ExtensionModule modCard{}, modP1{};
  ComponentSet set;
  set.SetCardManager(zx::RefPtr<zx::CardManager>::Adopt(&card));
  set.AddComponent(zx::RefPtr<zx::Component>::Adopt(static_cast<zx::CardManager*>(&cc)), &modCard);
  set.AddPlugIn(zx::RefPtr<zx::PlugIn>::Adopt(&p1));
  set.AddComponent(zx::RefPtr<zx::Component>::Adopt(static_cast<zx::PlugIn*>(&pc1)), &modP1);
  std::vector<const zx::ExtensionModule*> guardedAs;
  int32_t spared = set.ReleaseAll([&](const zx::ExtensionModule* module, auto&& release) {
    guardedAs.push_back(module);
    release();
    return true;
  });
  EXPECT_EQ(spared, 1);
  EXPECT_THAT(log, ElementsAre("card", "plugin1.component", "plugin1"));
  EXPECT_THAT(guardedAs, ElementsAre(&modCard, &modP1, &modP1)) << "each release is a call into its own module";
}

TEST(ComponentSet, TablesStopAtTheirCapacity) {
  std::vector<std::string> log;
  std::vector<std::unique_ptr<Probe>> probes;
  ComponentSet set;
  for (int i = 0; i < 34; ++i) {
    probes.push_back(std::make_unique<Probe>("c" + std::to_string(i), &log));
    zx::Component* c = static_cast<zx::PlugIn*>(probes.back().get());
    EXPECT_EQ(set.AddComponent(zx::RefPtr<zx::Component>::Adopt(c), nullptr), i < 33);
  }
  EXPECT_EQ(set.componentCount(), 33);
  EXPECT_THAT(log, ElementsAre("c33")) << "the refused reference is released, not lost";
}

}  // namespace
}  // namespace zantrix::devicepage
