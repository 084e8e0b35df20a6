// Device page set-up, teardown and the PageView operations, against fixture extensions
// loaded through a real registry.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTreeWidgetItem>
#include <string>
#include <thread>
#include <vector>

#include "devicepage/device_page.h"
#include "fixtures/recorder.h"
#include "page_test_host.h"
#include "support/temp_dir.h"
#include "ui/page_tree.h"
#include "ui/pages/splitter_panel.h"
#include "ui/toolbar.h"

namespace zantrix::devicepage::test {
namespace {

namespace recorder = zantrix::test::recorder;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using V = std::vector<std::string>;

// Keeps the parts in the order given, so an expected call sequence can be written phase by phase
// and still be compared as one flat list.
V Concat(std::initializer_list<V> parts) {
  V out;
  for (const V& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The texts of the tree's items, depth first, children indented by two spaces.
V TreeTexts(const ui::PageTree* tree) {
  V out;
  // Held in a std::function because the lambda has to name itself to recurse, which it does
  // through the reference capture. An item at depth 1 gets two leading spaces, so a heading with
  // one child gives "Plug-Ins", "  PlugInOne".
  std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* item, int depth) {
    out.push_back(std::string(depth * 2, ' ') + item->text(0).toStdString());
    for (int c = 0; c < item->childCount(); ++c) walk(item->child(c), depth + 1);
  };
  for (int i = 0; i < tree->topLevelItemCount(); ++i) walk(tree->topLevelItem(i), 0);
  return out;
}

// Gives each test a host to build pages in and an empty call recorder. The recorder is shared by
// all fixture extensions, so it is reset both before and after a test; otherwise calls and forced
// results from one test would show up in the next.
class DevicePageTest : public ::testing::Test {
 protected:
  DevicePageTest() { recorder::Reset(); }
  ~DevicePageTest() override {
    // The page goes first because its teardown still calls Release on the fixture objects, and
    // those calls are recorded. Resetting the recorder before this would leave them behind for the
    // next test.
    page.reset();
    recorder::Reset();
  }
  // Places the modules by kind (1 card manager, 2 filter, 3 plug-in) before the scan, since only
  // placed files can be found by it. The order within a kind matters to the tests: it is the order
  // in which they expect filters and plug-ins to be asked and created.
  void Load(const std::string& card, V filters, V plugIns) {
    host.Place(card, 1);
    for (const auto& f : filters) host.Place(f, 2);
    for (const auto& p : plugIns) host.Place(p, 3);
    host.Scan();
    // Drops whatever the scan itself recorded, so that expectations start with the first call made
    // by page set-up.
    recorder::Clear();
  }

  // Declared before the page, so that it is destroyed after it: the page is built on this host and
  // its tabs, and must not outlive them.
  TestHost host;
  std::unique_ptr<DevicePage> page;
};

// Between them they cover the three matches a filter can have: the first takes every output, the
// second none, and the third only the output of type 2. With PgCard3 that means three, zero and
// one inputs.
const V kAllFilters = {"PgFilter1All", "PgFilter2None", "PgFilter3Some"};
const V kPlugIns = {"PgPlugIn1", "PgPlugIn2Fail"};

// The calls a card manager gets before any filter is asked. GetMedia comes twice, first for the
// number of outputs and then to fill a list of them. A dash stands for a role with no file; the
// models are those the test host passes in.
V CardStart(const std::string& card) {
  return {card + ".CreateInstance(CardManager)", card + ".QueryInterface(Component)",
          card + ".Init(roles=-,-,-,- models=7:8,9:0)", card + ".GetMedia(count)", card + ".GetMedia(fill)"};
}
// One query per output type, in output order. The list {1, 2, 3} gives three calls, ending in
// (1,0), (2,0) and (3,0).
V Infos(const std::string& filter, std::initializer_list<int> types) {
  V out;
  for (int t : types) out.push_back(filter + ".GetInputMediaInfos(" + std::to_string(t) + ",0)");
  return out;
}
V Create(const std::string& filter) {
  return {filter + ".CreateInstance(Filter)", filter + ".QueryInterface(Component)"};
}
// Plug-ins are handled in another order than card managers and filters: Init comes before the
// query for Component. The one whose Init fails is therefore never asked for Component, and its
// only reference is released at once, which is the Release(0) before anything else happens.
const V kPlugInCalls = {
    "PgPlugIn1.CreateInstance(PlugIn)",     "PgPlugIn1.Init",     "PgPlugIn1.QueryInterface(Component)",
    "PgPlugIn2Fail.CreateInstance(PlugIn)", "PgPlugIn2Fail.Init", "PgPlugIn2Fail.Release(0)"};

TEST_F(DevicePageTest, SetupOrderForZeroOneAndThreeOutputs) {
  struct Row {
    const char* card;
    V calls;
    // Card manager, created filters and the one plug-in that started: 1+0+1 = 2 without outputs,
    // 1+1+1 = 3 with one, 1+2+1 = 4 with three.
    int32_t components;
    V tree;
  };
  // The rows also pin down that filters take two passes: every filter is asked, and created if it
  // matches, before the first one gets Init. An Init moved into the first pass would put
  // PgFilter1All.Init ahead of the queries to the later filters and fail the comparison.
  const Row rows[] = {
      // No outputs: no filter is asked, plug-ins are still created.
      {"PgCard0", Concat({CardStart("PgCard0"), kPlugInCalls}), 2, {"Plug-Ins", "  PlugInOne"}},
      // One output: only the filter that lists its format is created.
      {"PgCard1",
       Concat({CardStart("PgCard1"),
               Infos("PgFilter1All", {1}),
               Create("PgFilter1All"),
               Infos("PgFilter2None", {1}),
               Infos("PgFilter3Some", {1}),
               {"PgFilter1All.Init(inputs=1:10)"},
               kPlugInCalls}),
       3,
       {"Plug-Ins", "  PlugInOne"}},
      // Three outputs: all of them to the first filter, none to the second, one to the third.
      {"PgCard3",
       Concat({CardStart("PgCard3"),
               Infos("PgFilter1All", {1, 2, 3}),
               Create("PgFilter1All"),
               Infos("PgFilter2None", {1, 2, 3}),
               Infos("PgFilter3Some", {1, 2, 3}),
               Create("PgFilter3Some"),
               {"PgFilter1All.Init(inputs=1:10,2:20,3:30)", "PgFilter3Some.Init(inputs=2:20)"},
               kPlugInCalls}),
       4,
       {"Plug-Ins", "  PlugInOne"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.card);
    // Each row has a host of its own, not the fixture's, so that the registry holds only this
    // row's card manager and the tab count starts afresh.
    TestHost h;
    recorder::Reset();
    h.Place(r.card, 1);
    for (const auto& f : kAllFilters) h.Place(f, 2);
    for (const auto& p : kPlugIns) h.Place(p, 3);
    h.Scan();
    recorder::Clear();
    auto p = h.MakePage(std::string(r.card) + ".dll");
    ASSERT_TRUE(p);
    EXPECT_THAT(recorder::CallsWithArgs(), ElementsAreArray(r.calls));
    EXPECT_EQ(p->components().componentCount(), r.components);
    EXPECT_EQ(p->components().plugInCount(), 1) << "the failed plug-in leaves no trace";
    EXPECT_THAT(TreeTexts(p->treeView()), ElementsAreArray(r.tree));
    // The host already has one tab before a page is made, so the page's own tab is the second.
    EXPECT_EQ(h.tabs->count(), 2);
    // isVisibleTo tells whether the widget would show if the host did. The host is not shown here,
    // so isVisible would be false whatever the page had done.
    EXPECT_FALSE(p->treeView()->isVisibleTo(&h));
    EXPECT_FALSE(p->toolBar()->isVisibleTo(&h));
    // The page has to be gone before live objects are counted, as it holds references until then.
    p.reset();
    EXPECT_EQ(recorder::LiveObjects(), 0) << "every object was released to zero";
  }
}

TEST_F(DevicePageTest, ThreeOutputsRouteToBothFiltersInCreationOrder) {
  Load("PgCard3", {"PgFilter1All", "PgFilter3Some"}, {});
  page = host.MakePage("PgCard3.dll");
  ASSERT_TRUE(page);
  // The connections are kept in both directions: routes lead from an output to the filter inputs
  // it feeds, inputs lead from a filter's input back to its output. Output 1 feeds filter 0 at
  // input 1 and filter 1 at input 0, so filter 1's input 0 has to point back to output 1.
  const MediaConnections& m = page->media();
  EXPECT_EQ(page->mediaCount(), 3);
  EXPECT_EQ(m.routes[0].count, 1);
  EXPECT_EQ(m.routes[1].count, 2);
  EXPECT_EQ(m.routes[1].filterIndex[0], 0);
  EXPECT_EQ(m.routes[1].inputIndex[0], 1);
  EXPECT_EQ(m.routes[1].filterIndex[1], 1);
  EXPECT_EQ(m.routes[1].inputIndex[1], 0);
  EXPECT_EQ(m.inputs[0].count, 3);
  EXPECT_EQ(m.inputs[1].count, 1);
  EXPECT_EQ(m.inputs[1].mediaIndex[0], 1);

  // ForwardToFilters hands each filter the values of its own inputs.
  const int32_t perMedia[3] = {5, 6, 7};
  recorder::Clear();
  // The values are indexed by output, not by input. PgFilter3Some has a single input, fed by
  // output 1, so it gets perMedia[1] = 6 and a count of 1, while PgFilter1All gets all three. The
  // 42 is passed through to both.
  EXPECT_EQ(page->host()->ForwardToFilters(99, perMedia, 42), 1);
  EXPECT_THAT(recorder::CallsWithArgs(), ElementsAre("PgFilter1All.OnMediaValues(count=3 values=5,6,7 arg=42)",
                                                     "PgFilter3Some.OnMediaValues(count=1 values=6 arg=42)"));
  recorder::Clear();
  // The first argument is an output index, and each filter is told its own input index instead:
  // output 1 becomes input 1 for PgFilter1All and input 0 for PgFilter3Some. The other three
  // arguments arrive unchanged.
  EXPECT_EQ(page->host()->ForwardMediaEvent(1, 1, 2, 3), 1);
  EXPECT_EQ(page->host()->ForwardMediaEvent2(1, 4, 5, 6), 0);
  // Indexes outside the outputs are ignored, never used to address the routes.
  for (int32_t bad : {-1, 3, 16, 1000}) {
    // The return values are the same as for a valid index, so a caller cannot tell from them that
    // an event was dropped. Index 3 is the first one past the three outputs.
    EXPECT_EQ(page->host()->ForwardMediaEvent(bad, 0, 0, 0), 1);
    EXPECT_EQ(page->host()->ForwardMediaEvent2(bad, 0, 0, 0), 0);
  }
  // Only the two valid calls left a trace, two filters each; the eight calls with a bad index
  // added nothing.
  EXPECT_THAT(recorder::CallsWithArgs(),
              ElementsAre("PgFilter1All.OnMediaEvent(1,1,2,3)", "PgFilter3Some.OnMediaEvent(0,1,2,3)",
                          "PgFilter1All.OnMediaEvent2(1,4,5,6)", "PgFilter3Some.OnMediaEvent2(0,4,5,6)"));
}

// The number in brackets is the count left after the release. Each object is held twice, once from
// its creation and once from the query for Component. Card manager and filters lose one reference
// each in a first round and the other in a second, while the plug-in loses both in a row at the
// end.
TEST_F(DevicePageTest, DestructionReleasesInOrderEachReferenceOnce) {
  Load("PgCard3", kAllFilters, kPlugIns);
  page = host.MakePage("PgCard3.dll");
  ASSERT_TRUE(page);
  recorder::Clear();
  page.reset();
  EXPECT_THAT(recorder::CallsWithArgs(),
              ElementsAre("PgCard3.Release(1)", "PgFilter1All.Release(1)", "PgFilter3Some.Release(1)",
                          "PgCard3.Release(0)", "PgFilter1All.Release(0)", "PgFilter3Some.Release(0)",
                          "PgPlugIn1.Release(1)", "PgPlugIn1.Release(0)"));
  EXPECT_EQ(recorder::LiveObjects(), 0);
}

TEST_F(DevicePageTest, CardManagerFoundByFileNameWithoutRegardToCaseRolesAndSettings) {
  Load("PgCard1", {}, {});
  // Set up by hand instead of through MakePage, because this test needs its own entry and model
  // list.
  page = std::make_unique<DevicePage>(&host);
  zx::ModelSummary model{3, 4};
  // The expected Init reads the numbers as bits, one per role: 0x3 puts first.dll in roles 0 and
  // 1, 0x1 then puts second.dll in role 0, and 0x18 puts third.dll in role 3, its upper bit having
  // no role among the four. Nothing names role 2, which stays a dash.
  auto entry = TestHost::Entry("PGCARD1.DLL", {{0x3, "first.dll"}, {0x1, "second.dll"}, {0x18, "third.dll"}});
  ASSERT_EQ(page->Setup(&host, host.tabs, entry, &model, 1, host.treeImages, host.toolImages), 1);
  EXPECT_THAT(recorder::CallsWithArgs("PgCard1"),
              testing::Contains("PgCard1.Init(roles=second.dll,first.dll,-,third.dll models=3:4)"));
  // The settings file takes its name from the entry's spelling, not from that of the module on
  // disk: PGCARD1, although the file found is PgCard1.
  EXPECT_STREQ(page->settingsFileName(), "SettingsPGCARD1.xml");
  EXPECT_TRUE(zantrix::test::FileExists(host.dir.File("SettingsPGCARD1.xml")));
  EXPECT_EQ(host.tabs->bar()->tabText(1).toStdString(), "CardOne");
  // The tree lies over the tab control's display area, in the main window's coordinates.
  QRect display = host.tabs->DisplayArea().translated(host.tabs->pos());
  EXPECT_EQ(page->treeView()->geometry(), display);
  // QRect::right() is the last column inside the rectangle, so the first free column beside the
  // main bar is one further.
  EXPECT_EQ(page->toolBar()->x(), host.mainBar->geometry().right() + 1);
  EXPECT_EQ(page->toolBar()->font(), host.mainBar->font());
  EXPECT_TRUE(host.prompts.messages.empty());
}

// The card manager is looked up before anything is made, so a failed Setup has nothing to undo: no
// extension is called, and no tab, tree or settings file appears.
TEST_F(DevicePageTest, UnknownCardManagerMakesNothing) {
  Load("PgCard1", {"PgFilter1All"}, {"PgPlugIn1"});
  page = std::make_unique<DevicePage>(&host);
  EXPECT_EQ(page->Setup(&host, host.tabs, TestHost::Entry("Other.dll"), nullptr, 0, host.treeImages, host.toolImages),
            0);
  EXPECT_TRUE(recorder::Calls().empty());
  EXPECT_EQ(host.tabs->count(), 1);
  EXPECT_EQ(page->treeView(), nullptr);
  EXPECT_FALSE(zantrix::test::FileExists(host.dir.File("SettingsOther.xml")));
}

// A factory that yields no document, which is how a test brings about the failure to create the
// settings store.
class NoDocuments : public util::XmlDocumentFactory {
 public:
  std::unique_ptr<pugi::xml_document> Create() const override { return nullptr; }
};

TEST_F(DevicePageTest, MissingSettingsStoreIsToldAndExtensionsGetNull) {
  Load("PgCard1", {"PgFilter1All"}, {"PgPlugIn1"});
  NoDocuments none;
  host.xml = &none;
  page = host.MakePage("PgCard1.dll");
  ASSERT_TRUE(page);
  ASSERT_EQ(host.prompts.messages.size(), 1u);
  EXPECT_EQ(host.prompts.messages[0].owner, nullptr);
  EXPECT_EQ(host.prompts.messages[0].text, "Failed to create Setting storage");
  EXPECT_EQ(host.prompts.messages[0].caption, "Zantrix");
  EXPECT_EQ(host.prompts.messages[0].style, platform::kMbOk);
  // The recorder keeps the arguments of Init by position, and the settings store sits at a
  // different one for each kind: 4 for the card manager, 1 for a filter, 2 for a plug-in. Zero is
  // a null pointer. Set-up carries on despite the message.
  EXPECT_EQ(recorder::Last("PgCard1.Init")->values[4], 0);
  EXPECT_EQ(recorder::Last("PgFilter1All.Init")->values[1], 0);
  EXPECT_EQ(recorder::Last("PgPlugIn1.Init")->values[2], 0);
  EXPECT_NE(recorder::Last("PgPlugIn1.Init")->values[3], 0) << "the logger is there all the same";
}

TEST_F(DevicePageTest, ExtensionsAreLentThePageItsCardManagerAndOneLogger) {
  Load("PgCard1", {"PgFilter1All"}, {"PgPlugIn1"});
  page = host.MakePage("PgCard1.dll");
  ASSERT_TRUE(page);
  auto card = recorder::Last("PgCard1.Init");
  auto filter = recorder::Last("PgFilter1All.Init");
  auto plugIn = recorder::Last("PgPlugIn1.Init");
  // Recorded pointers are plain integers, so the comparison is one of addresses. It has to be the
  // host services' address, as that is the interface extensions are handed, not the page object's.
  auto self = reinterpret_cast<intptr_t>(page->host());
  EXPECT_EQ(card->values[0], self);
  EXPECT_EQ(filter->values[0], self);
  EXPECT_EQ(plugIn->values[0], self);
  EXPECT_EQ(plugIn->values[1], reinterpret_cast<intptr_t>(page->components().cardManager()));
  // The logger is at position 5 for the card manager, 2 for the filter and 3 for the plug-in.
  // Equal values there mean one logger shared by all of them.
  EXPECT_EQ(card->values[5], filter->values[2]);
  EXPECT_EQ(card->values[5], plugIn->values[3]);
  // The logger knows who is calling: the card manager and the filter, not a stranger.
  EXPECT_EQ(page->FindComponentModule(page->components().component(0)), &host.Registry().Record(zx::kCardManager, 0));
  EXPECT_EQ(page->FindComponentModule(page->components().component(1)), &host.Registry().Record(zx::kFilter, 0));
  // The page is not one of its own components, so looking it up gives null instead of some module.
  EXPECT_EQ(page->FindComponentModule(page.get()), nullptr);
}

TEST_F(DevicePageTest, LoggerKeptBeyondThePageNoLongerAsksIt) {
  Load("PgCard1", {}, {"PgPlugIn1"});  // the plug-in keeps its logger
  page = host.MakePage("PgCard1.dll");
  ASSERT_TRUE(page);
  auto* log = reinterpret_cast<zx::Logger*>(recorder::Last("PgPlugIn1.Init")->values[3]);
  // Taken while the page is alive and used afterwards only as a key to be looked up, as the
  // component behind it is gone by then.
  void* cardKey = page->components().component(0);
  // This reference keeps the logger alive across the page's end; the last Release of the test
  // gives it back. The query below adds one of its own, which is released separately.
  log->AddRef();
  page.reset();
  zx::FileLog* file = nullptr;
  ASSERT_EQ(log->QueryInterface(&zx::IID_FileLog, reinterpret_cast<void**>(&file)), zx::S_OK);
  // A component pointer of the dead page is a stranger now; the call fails cleanly.
  EXPECT_EQ(file->Log(cardKey, zx::kLogError, "late %d", 1), zx::E_FAIL);
  file->Release();
  log->Release();
}

TEST_F(DevicePageTest, HostServicesQueryInterfaceAndReferenceCount) {
  Load("PgCard0", {}, {});
  page = host.MakePage("PgCard0.dll");
  ASSERT_TRUE(page);
  zx::HostServices* h = page->host();
  void* a = nullptr;
  void* b = nullptr;
  EXPECT_EQ(h->QueryInterface(&zx::IID_Unknown, &a), zx::S_OK);
  EXPECT_EQ(h->QueryInterface(&zx::IID_HostServices, &b), zx::S_OK);
  // Both queries have to give the same pointer, which is also the one the page hands out: COM
  // tells whether two interfaces belong to one object by comparing their IID_Unknown pointers.
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, static_cast<void*>(h));
  EXPECT_EQ(page->hostReferences(), 3u) << "the page's own and the two answers";
  // Starts out with a known address, so the test can see that a refused query leaves the caller's
  // pointer as it was and does not null it.
  void* untouched = &a;
  EXPECT_EQ(h->QueryInterface(&zx::IID_Component, &untouched), zx::E_NOINTERFACE);
  EXPECT_EQ(untouched, &a);
  // Gives back the two references from the queries, taking the count from 3 to 1. What is left is
  // the page's own.
  EXPECT_EQ(h->Release(), 2u);
  EXPECT_EQ(h->Release(), 1u);
  for (int32_t r : {h->Reserved3(), h->Reserved7(), h->Reserved8(), h->Reserved18(), h->Reserved19()}) EXPECT_EQ(r, 0);
}

// The run over separate-pointer fixtures really has them: each object's Component is an
// interface pointer apart from the one it was created as, and the page works through it.
TEST_F(DevicePageTest, ComponentPointersAreTheShapeThisRunUses) {
  Load("PgCard3", kAllFilters, kPlugIns);
  page = host.MakePage("PgCard3.dll");
  ASSERT_TRUE(page);
  const ComponentSet& set = page->components();
  // Component indexes run card manager, filters, plug-ins: 0 is the card manager, 1 and 2 are the
  // two matching filters, 3 is the plug-in. PgFilter2None and PgPlugIn2Fail take no index, so
  // filter(1) is component 2.
  ASSERT_EQ(set.componentCount(), 4);
  const bool separate = TestHost::SeparateShape();
  // Cast to void* so that the bare addresses are compared. Whether they differ depends on the
  // fixtures' shape in this run, and both shapes have to pass.
  EXPECT_EQ(static_cast<void*>(set.component(0)) != static_cast<void*>(set.cardManager()), separate);
  EXPECT_EQ(static_cast<void*>(set.component(1)) != static_cast<void*>(set.filter(0)), separate);
  EXPECT_EQ(static_cast<void*>(set.component(3)) != static_cast<void*>(set.plugIn(0)), separate);
  // Calls into any of an object's interfaces are told by its module.
  EXPECT_EQ(set.ModuleOfInterface(set.plugIn(0)), set.module(3));
  EXPECT_EQ(set.ModuleOfInterface(set.filter(1)), set.module(2));
  EXPECT_EQ(set.ModuleOfInterface(set.cardManager()), set.module(0));
}

// The host services' last reference is the page's own: a Release through them that would
// take it is refused and noted, and only End gives it back. With no other reference left, the
// object goes at End; the page itself stays its owner's until the owner frees it.
TEST_F(DevicePageTest, OnlyThePagesEndGivesBackItsReferenceOnTheHostServices) {
  Load("PgCard1", {}, {});
  page = host.MakePage("PgCard1.dll");
  ASSERT_TRUE(page);
  recorder::Clear();
  const int live = PageServices::Live();
  // The count comes back as 1, not 0: the release was refused, and the page can go on using its
  // host services.
  EXPECT_EQ(page->host()->Release(), 1u);
  EXPECT_EQ(page->hostReferences(), 1u);
  EXPECT_EQ(PageServices::Live(), live);
  EXPECT_THAT(page->notes(),
              ElementsAre("An extension released the page's host services once too often; the release was refused"));
  EXPECT_THAT(recorder::Calls(), ElementsAre());
  page->End();
  EXPECT_EQ(PageServices::Live(), live - 1);
  EXPECT_EQ(page->host(), nullptr);
  // Two releases for the one card manager, for the reference from its creation and the one on its
  // Component.
  EXPECT_THAT(recorder::Calls(), ElementsAre("PgCard1.Release", "PgCard1.Release"));
  // A second End must not release anything again. The recorder is not cleared in between, so the
  // same two entries are expected, not four.
  page->End();
  EXPECT_THAT(recorder::Calls(), ElementsAre("PgCard1.Release", "PgCard1.Release")) << "ended once";
}

// After End the records still tell what the page was made of: the modules it held are ended,
// the ones it left out keep their reason.
TEST_F(DevicePageTest, EndMarksTheModulesThePageHeldAsEnded) {
  Load("PgCard1", {"PgFilter2None"}, {"PgPlugIn1", "PgPlugIn2Fail"});
  page = host.MakePage("PgCard1.dll");
  ASSERT_TRUE(page);
  zx::HostServices* kept = page->host();
  kept->AddRef();  // as an extension that keeps the host services does
  page->End();
  // Records come in the order card manager, filters, plug-ins and include modules that never
  // became components, which is why there are four here though only two were held.
  std::vector<std::pair<ComponentState, SkipReason>> seen;
  for (const ComponentRecord& r : page->records()) seen.emplace_back(r.state, r.reason);
  EXPECT_THAT(seen, ElementsAre(std::pair{ComponentState::kEnded, SkipReason::kNone},
                                std::pair{ComponentState::kSkipped, SkipReason::kNoMatchingOutput},
                                std::pair{ComponentState::kEnded, SkipReason::kNone},
                                std::pair{ComponentState::kFailedInit, SkipReason::kInitFailed}));
  // With the page's own reference given back by End, the kept one is the last, and releasing it is
  // no longer refused: the count reaches 0.
  EXPECT_EQ(kept->Release(), 0u);
}

// --- PageView ---------------------------------------------------------------------------

class PageViewTest : public DevicePageTest {
 protected:
  // Set-up is done here and not in a constructor because ASSERT_TRUE needs a function returning
  // void. If it fails, GoogleTest does not run the test body, so the bodies can use the page
  // unchecked.
  void SetUp() override {
    Load("PgCard3", {"PgFilter1All", "PgFilter3Some"}, {"PgPlugIn1"});
    page = host.MakePage("PgCard3.dll");
    ASSERT_TRUE(page);
    recorder::Clear();
  }
  // Calls of one slot, in order, across all fixtures.
  static V Of(const std::string& slot) {
    V out;
    for (const auto& c : recorder::Calls())
      if (c.size() > slot.size() && c.compare(c.size() - slot.size(), slot.size(), slot) == 0 &&
          c[c.size() - slot.size() - 1] == '.')
        out.push_back(c);
    return out;
  }
  // Component order: card manager, filters, plug-ins. Most commands go through it forwards;
  // Prepare and Run go backwards, so that the card manager, the source of the outputs, is started
  // after those that take them.
  const V kForward = {"PgCard3", "PgFilter1All", "PgFilter3Some", "PgPlugIn1"};
  const V kBackward = {"PgPlugIn1", "PgFilter3Some", "PgFilter1All", "PgCard3"};
  static V With(const V& names, const std::string& slot) {
    V out;
    for (const auto& n : names) out.push_back(n + "." + slot);
    return out;
  }
};

TEST_F(PageViewTest, CaptureStartsInOrderAndStopsOnAWorker) {
  // Starting is three complete passes: every component has its settings before the first is
  // prepared, and all are prepared before the first runs.
  EXPECT_EQ(page->Capture(1), 1);
  EXPECT_EQ(page->capturing(), 1);
  EXPECT_THAT(
      recorder::Calls(),
      ElementsAreArray(Concat({With(kForward, "ApplySettings"), With(kBackward, "Prepare"), With(kBackward, "Run")})));
  recorder::Clear();
  EXPECT_EQ(page->Capture(1), 1) << "already capturing: nothing runs";
  EXPECT_TRUE(recorder::Calls().empty());

  // 2 asks for a stop. Every component is halted before the first is unprepared.
  EXPECT_EQ(page->Capture(2), 1);
  EXPECT_EQ(page->capturing(), 0);
  EXPECT_THAT(recorder::Calls(), ElementsAreArray(Concat({With(kForward, "Halt"), With(kForward, "Unprepare")})));
  // Each record carries the thread its call was made on. Only Halt may run on another thread;
  // every other call has to stay on the thread that called the page, here the test's.
  for (const auto& c : recorder::Records()) {
    if (c.name.ends_with(".Halt"))
      EXPECT_NE(c.thread, std::this_thread::get_id()) << c.name;
    else
      EXPECT_EQ(c.thread, std::this_thread::get_id()) << c.name;
  }
  recorder::Clear();
  EXPECT_EQ(page->Capture(2), 1) << "not capturing: nothing runs";
  EXPECT_TRUE(recorder::Calls().empty());
}

TEST_F(PageViewTest, ApplyWhileCapturingHaltsAppliesAndRunsAgain) {
  // Without a capture there is nothing to interrupt, so the settings are applied and nothing else
  // is called.
  EXPECT_EQ(page->Apply(), 1);
  EXPECT_THAT(recorder::Calls(), ElementsAreArray(With(kForward, "ApplySettings")));
  page->Capture(1);
  recorder::Clear();
  // The restart leaves out Prepare and Unprepare: components stay prepared while their settings
  // change, and the capture counts as going on afterwards.
  EXPECT_EQ(page->Apply(), 1);
  EXPECT_THAT(
      recorder::Calls(),
      ElementsAreArray(Concat({With(kForward, "Halt"), With(kForward, "ApplySettings"), With(kBackward, "Run")})));
  EXPECT_EQ(page->capturing(), 1);
}

TEST_F(PageViewTest, RunTestAndRestoreDefaultsInComponentOrder) {
  page->RunTest();
  page->RestoreDefaults();
  EXPECT_THAT(recorder::Calls(),
              ElementsAreArray(Concat({With(kForward, "RunTest"), With(kForward, "RestoreDefaults")})));
}

TEST_F(PageViewTest, ShowSetsTheCaptureButtonAndShowsTheSelectedView) {
  page->Capture(1);
  // Puts the button out of step with the page, which is capturing, so that only Show can have
  // pressed it again.
  host.SetCaptureButtonPressed(false);
  // Selected before the recorder is cleared, so that the ShowView seen below comes from Show and
  // not from the selection.
  ASSERT_EQ(page->host()->SelectTreeItem(page->components().plugIn(0), 1, 0, 0, 0), 1);
  recorder::Clear();
  page->Show(1);
  EXPECT_TRUE(host.IsCaptureButtonPressed());
  EXPECT_TRUE(page->treeView()->isVisibleTo(&host));
  EXPECT_TRUE(page->toolBar()->isVisibleTo(&host));
  // The page area and the main window's handle go to the owner of the selected item.
  EXPECT_THAT(recorder::CallsWithArgs(), ElementsAre("PgPlugIn1.ShowView(16962,210,40,790,540,0,0,0)"));
  recorder::Clear();
  page->Show(0);
  EXPECT_FALSE(page->treeView()->isVisibleTo(&host));
  EXPECT_FALSE(page->toolBar()->isVisibleTo(&host));
  EXPECT_THAT(recorder::Calls(), ElementsAre("PgPlugIn1.HideView"));
}

TEST_F(PageViewTest, RefusedTreeSelectionKeepsTheOldItem) {
  page->Show(1);
  zx::PlugIn* plugIn = page->components().plugIn(0);
  ASSERT_EQ(page->host()->SelectTreeItem(plugIn, 1, 0, 0, 0), 1);
  QTreeWidgetItem* plugInItem = page->treeView()->SelectedItem();
  ASSERT_NE(plugInItem, nullptr);
  // A result of 0 from HideView is the plug-in's refusal to leave its view, and the selection must
  // not move then. The heading at the top level is the item it is refused for.
  recorder::SetResult("PgPlugIn1.HideView", 0);
  recorder::Clear();
  EXPECT_FALSE(page->treeView()->SelectItem(page->treeView()->topLevelItem(0)));
  EXPECT_EQ(page->treeView()->SelectedItem(), plugInItem);
  EXPECT_THAT(recorder::Calls(), ElementsAre("PgPlugIn1.HideView"));

  // A view that refuses to show keeps the old selection too.
  recorder::ClearResult("PgPlugIn1.HideView");
  // A second item for the same plug-in, told apart by 5, 6, 7. The same three numbers find it in
  // SelectTreeItem and reach ShowView.
  page->host()->AddTreeItem(plugIn, 1, "second", 5, 6, 7);
  recorder::SetResult("PgPlugIn1.ShowView", 0);
  recorder::Clear();
  // Returns 1 although the view refused, so the result does not tell whether the selection moved;
  // the selected item does.
  EXPECT_EQ(page->host()->SelectTreeItem(plugIn, 1, 5, 6, 7), 1);
  EXPECT_EQ(page->treeView()->SelectedItem(), plugInItem);
  EXPECT_THAT(recorder::CallsWithArgs(),
              ElementsAre("PgPlugIn1.HideView", "PgPlugIn1.ShowView(16962,210,40,790,540,5,6,7)"));
}

TEST_F(PageViewTest, KeysAndClicksAskBeforeTheSelectionMoves) {
  page->Show(1);
  ui::PageTree* tree = page->treeView();
  // The plug-in's item has to be laid out for this test: a child of a collapsed heading has no
  // rectangle to click, and the Up key moves between visible items.
  tree->expandAll();
  ASSERT_EQ(page->host()->SelectTreeItem(page->components().plugIn(0), 1, 0, 0, 0), 1);
  QTreeWidgetItem* plugInItem = tree->SelectedItem();
  recorder::SetResult("PgPlugIn1.HideView", 0);
  QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
  QApplication::sendEvent(tree, &up);
  EXPECT_EQ(tree->SelectedItem(), plugInItem) << "the key was refused";
  // Qt's own current item must stay as well, or the highlight would move away from the view still
  // shown.
  EXPECT_EQ(tree->currentItem(), plugInItem);
  // The rectangle is in the viewport's coordinates, which is why the mouse events go to the
  // viewport and not to the tree.
  QRect rect = tree->visualItemRect(tree->topLevelItem(0));
  QMouseEvent press(QEvent::MouseButtonPress, rect.center(), tree->viewport()->mapToGlobal(rect.center()),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(tree->viewport(), &press);
  EXPECT_EQ(tree->SelectedItem(), plugInItem) << "the click was refused";
  recorder::ClearResult("PgPlugIn1.HideView");
  QApplication::sendEvent(tree, &up);
  EXPECT_EQ(tree->SelectedItem(), tree->topLevelItem(0)) << "allowed now";
  QRect back = tree->visualItemRect(plugInItem);
  QMouseEvent click(QEvent::MouseButtonPress, back.center(), tree->viewport()->mapToGlobal(back.center()),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(tree->viewport(), &click);
  EXPECT_EQ(tree->SelectedItem(), plugInItem) << "an allowed click selects";
}

TEST_F(DevicePageTest, AttachViewsAddsAndRemovesEveryViewOfEveryProvider) {
  Load("PgCard1", {}, {"FixPlugIn", "PgPlugIn1"});  // FixPlugIn offers two views
  // Has to be in place before the views are attached, as they are created inside it. The host is
  // its parent and deletes it.
  host.viewWindow = new ui::SplitterPanel(&host);
  page = host.MakePage("PgCard1.dll");
  ASSERT_TRUE(page);
  recorder::Clear();
  page->AttachViews(1);
  QRect area;
  host.viewWindow->GetViewArea(&area);
  // Extensions get right and bottom as exclusive edges, while QRect's are the last pixels inside,
  // hence the + 1 on both.
  std::string rect = std::to_string(area.left()) + "," + std::to_string(area.top()) + "," +
                     std::to_string(area.right() + 1) + "," + std::to_string(area.bottom() + 1);
  std::string handle = std::to_string(host.viewWindow->Handle());
  EXPECT_THAT(recorder::CallsWithArgs(),
              ElementsAre("PgCard1.QueryInterface(ViewProvider)", "FixPlugIn.QueryInterface(ViewProvider)",
                          "FixPlugIn.GetViewCount", "FixPlugIn.GetViewInfo(0)",
                          "FixPlugIn.CreateView(0," + handle + "," + rect + ")",
                          // The view window hides the current view before it adds the next tab.
                          "FixPlugIn.GetViewInfo(1)", "FixPlugIn.ShowPanelView(0,0)",
                          "FixPlugIn.CreateView(1," + handle + "," + rect + ")",
                          testing::StartsWith("FixPlugIn.Release("), "PgPlugIn1.QueryInterface(ViewProvider)"));
  QTabBar* tabs = host.viewWindow->viewTabs();
  ASSERT_EQ(tabs->count(), 2);
  EXPECT_EQ(tabs->tabText(0).toStdString(), "PlugInA view 1") << "each new tab goes to the front";
  EXPECT_EQ(tabs->tabText(1).toStdString(), "PlugInA view 0");
  // The tab's data moves with it: the front tab is the one added last, so it carries view index 1.
  EXPECT_EQ(host.viewWindow->TabData(0).index, 1);

  recorder::Clear();
  page->AttachViews(0);
  V detach;
  for (const auto& c : recorder::CallsWithArgs("FixPlugIn"))
    if (c.find("PanelView") == std::string::npos) detach.push_back(c);  // the view window's own calls
  // The plug-in is asked for its provider and its view count afresh, and the reference from that
  // query is released at the end. Views go in index order, whatever the order of their tabs.
  EXPECT_THAT(detach, ElementsAre("FixPlugIn.QueryInterface(ViewProvider)", "FixPlugIn.GetViewCount",
                                  "FixPlugIn.DestroyView(0)", "FixPlugIn.DestroyView(1)",
                                  testing::StartsWith("FixPlugIn.Release(")));
  EXPECT_EQ(tabs->count(), 0);
}

TEST_F(DevicePageTest, AttachViewsWithoutAViewWindowTouchesNothing) {
  Load("PgCard1", {}, {"FixPlugIn"});
  page = host.MakePage("PgCard1.dll");
  ASSERT_TRUE(page);
  recorder::Clear();
  page->AttachViews(1);
  // Not even the query for ViewProvider is made, so no reference is taken that would have to be
  // given back.
  EXPECT_TRUE(recorder::Calls().empty());
}

}  // namespace
}  // namespace zantrix::devicepage::test
