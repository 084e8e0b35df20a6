// The page assembly without a page: which outputs a filter takes, and the record each module
// tried leaves, over real modules of the fixtures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devicepage/page_assembly.h"
#include "fixtures/recorder.h"
#include "page_test_host.h"

namespace zantrix::devicepage {
namespace {

namespace recorder = zantrix::test::recorder;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Marks the answer as asked and copies the list to the front of the fixed values array. The copy
// is unchecked, so a list must not be longer than that array. The count is passed apart from the
// list so that a row can make the two disagree, as with a count of 1 over {9, 10}.
MediaAnswer Answer(int32_t result, int32_t count, std::vector<int32_t> values) {
  MediaAnswer a;
  a.asked = true;
  a.result = result;
  a.count = count;
  std::copy(values.begin(), values.end(), a.values.begin());
  return a;
}

TEST(MatchFilters, TakesTheOutputsWhoseFormatTheAnswerLists) {
  // The second number is the one the answers are matched against: 10 for video, 20 for audio.
  zx::MediaDescriptor video{1, 10}, audio{2, 20};
  // The count of 40 is more than the array holds, and 10 stands only in its last element. The row
  // passes only if the count is clipped to the array and the comparison still reaches the end.
  MediaAnswer lastOfThirtyTwo = Answer(1, 40, {});
  lastOfThirtyTwo.values.back() = 10;
  struct Row {
    const char* why;
    std::vector<zx::MediaDescriptor*> outputs;
    // Goes by position with outputs, and may be shorter than it.
    std::vector<MediaAnswer> answers;
    // Places in outputs, not formats. A hole keeps its place, so {nullptr, &audio} with audio
    // accepted gives 1, not 0.
    std::vector<int32_t> taken;
  } rows[] = {
      {"the format is listed", {&video}, {Answer(1, 2, {9, 10})}, {0}},
      {"the format is not listed", {&video}, {Answer(1, 2, {9, 11})}, {}},
      {"a zero answer takes nothing, whatever it lists", {&video}, {Answer(0, 1, {10})}, {}},
      {"a listed format beyond the count does not count", {&video}, {Answer(1, 1, {9, 10})}, {}},
      {"no values", {&video}, {Answer(1, 0, {10})}, {}},
      {"a negative count is none", {&video}, {Answer(1, -3, {10})}, {}},
      {"a count over 32 is 32: the last value counts", {&video}, {lastOfThirtyTwo}, {0}},
      {"a hole in the list takes nothing", {nullptr, &audio}, {Answer(1, 1, {10}), Answer(1, 1, {20})}, {1}},
      {"an output that was not asked takes nothing", {&video}, {MediaAnswer{}}, {}},
      {"several outputs, in ascending order",
       {&video, &audio, &video},
       {Answer(1, 1, {10}), Answer(1, 1, {10}), Answer(1, 2, {20, 10})},
       {0, 2}},
      {"outputs without an answer take nothing", {&video, &video}, {Answer(1, 1, {10})}, {0}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    EXPECT_EQ(MatchFilters(r.outputs, r.answers), r.taken);
  }
}

// The site of a page without windows: it writes down what it is told, in order.
struct RecordingSite final : AssemblySite {
  // Runs the call at once and answers true, so the assembly never sees a call refused here.
  // Nothing is caught: an exception leaving f would pass straight through.
  bool Call(guard::ExtCall, const zx::ExtensionModule*, const std::function<void()>& f) override {
    f();
    return true;
  }
  void Note(const std::string& line) override { events.push_back("note " + line); }
  // Adds one event for each missing slot and none for a full table, so an exact event list without
  // such lines also shows that no slot was reported missing.
  void CheckSlots(const std::string& module, const void* iface, extensions::Face face) override {
    for (const extensions::Slot& missing : extensions::MissingSlots(iface, face))
      events.push_back("note " + extensions::MissingSlotLine(module, face, missing));
  }
  // The reason's text is added only when Reported says so: FilterNone leaves just "FilterNone
  // skipped", while FilterRefuse carries its whole line.
  void Recorded(const ComponentRecord& r) override {
    events.push_back(r.module + " " + StateText(r.state) + (Reported(r.reason) ? ": " + RecordLine(r) : ""));
  }
  // The assembly gets a null logger back and has to carry on with it.
  zx::Logger* CardManagerAdded(const std::string& name) override {
    events.push_back("windows for " + name);
    return nullptr;
  }
  void FiltersInitialised() override { events.push_back("filters initialised"); }
  // Leaves no event, so the event lists say nothing about when this is called.
  void PlugInInitStarts() override {}
  void PlugInLeftOut(const ComponentRecord& r) override { events.push_back(r.module + " taken back"); }
  void PlugInAdded(zx::PlugIn*, const std::string& name) override { events.push_back("tree item " + name); }
  void PlugInsAdded() override { events.push_back("plug-ins added"); }

  std::vector<std::string> events;
};

struct Parts {
  ComponentSet set;
  MediaConnections media{};
  zx::MediaDescriptor* mediaList[kMaxMedia] = {};
  int32_t mediaCount = 0;
  std::vector<ComponentRecord> records;
  // Lends the tables rather than handing over copies: the tests read mediaCount, set and records
  // here after the assembly has filled them. This object must therefore outlive the returned
  // PageParts.
  PageParts Lent() { return PageParts{set, media, mediaList, mediaCount, records}; }
};

// False means either that the entry named no card manager or that the assembly itself failed. A
// test expecting false needs the records to tell the two apart, since the first case leaves none.
bool Assemble(test::TestHost& host, const char* card, Parts& parts, RecordingSite& site) {
  const hwid::CardManagerEntry entry = test::TestHost::Entry(card);
  const char* roles[4] = {};
  const AssemblyInput in{&host.Registry(), FindCardManager(host.Registry(), entry), nullptr, roles, nullptr, 0,
                         nullptr};
  if (!in.cardModule) return false;
  return AssemblePage(in, parts.Lent(), site);
}

using R = ComponentRole;
using S = ComponentState;
using Why = SkipReason;

TEST(PageAssembly, OneRecordPerModuleTriedInTheOrderTried) {
  recorder::Reset();
  test::TestHost host;
  host.Place("PgCard3", 1);
  // The file names F0 to F3 and P0 to P1 sort in the order in which the records are expected
  // below.
  host.Place("PgFilter1All", 2, "F0.dll");
  host.Place("PgFilter2None", 2, "F1.dll");
  host.Place("PgFilterRefuse", 2, "F2.dll");
  host.Place("PgFilter3Some", 2, "F3.dll");
  host.Place("PgPlugIn1", 3, "P0.dll");
  host.Place("PgPlugIn2Fail", 3, "P1.dll");
  host.Scan();
  // Declared after the host, so it is destroyed first: the set gives up its references while the
  // host still exists.
  Parts parts;
  RecordingSite site;
  ASSERT_TRUE(Assemble(host, "pgcard3.DLL", parts, site)) << "the file name is found whatever its letter case";

  // The third value counts the modules tried within a role, the last one the components kept.
  // FilterSome is filter 3 but component 2, because the two skipped filters took no component
  // place.
  EXPECT_THAT(parts.records,
              ElementsAre(ComponentRecord{"CardThree", R::kCardManager, 0, S::kInitialised, Why::kNone, 0},
                          ComponentRecord{"FilterAll", R::kFilter, 0, S::kInitialised, Why::kNone, 1},
                          ComponentRecord{"FilterNone", R::kFilter, 1, S::kSkipped, Why::kNoMatchingOutput},
                          ComponentRecord{"FilterRefuse", R::kFilter, 2, S::kSkipped, Why::kNoComponent},
                          ComponentRecord{"FilterSome", R::kFilter, 3, S::kInitialised, Why::kNone, 2},
                          ComponentRecord{"PlugInOne", R::kPlugIn, 0, S::kInitialised, Why::kNone, 3},
                          ComponentRecord{"PlugInFail", R::kPlugIn, 1, S::kFailedInit, Why::kInitFailed}));
  // The windows come between the card manager and its Init; only the left-out modules that
  // are told say why; a plug-in left out after its Init has what it added taken back.
  EXPECT_THAT(site.events, ElementsAreArray({
                               "CardThree created",
                               "windows for CardThree",
                               "CardThree initialised",
                               "FilterAll created",
                               "FilterNone skipped",
                               "FilterRefuse skipped: FilterRefuse: no Component interface; filter skipped",
                               "FilterSome created",
                               "FilterAll initialised",
                               "FilterSome initialised",
                               "filters initialised",
                               "PlugInOne initialised",
                               "tree item PlugInOne",
                               "PlugInFail failed Init: PlugInFail: Init failed; plug-in skipped",
                               "PlugInFail taken back",
                               "plug-ins added",
                           }));
  // The parts serve the page: every output feeds FilterAll, the second FilterSome too.
  EXPECT_EQ(parts.mediaCount, 3);
  EXPECT_EQ(parts.set.filterCount(), 2);
  EXPECT_EQ(parts.set.plugInCount(), 1);
  // Inputs are numbered by filters kept, not by modules tried: FilterSome, the fourth filter
  // module, is inputs[1].
  EXPECT_EQ(parts.media.inputs[0].count, 3);
  EXPECT_EQ(parts.media.inputs[1].count, 1);
  EXPECT_EQ(parts.media.inputs[1].mediaIndex[0], 1);
}

TEST(PageAssembly, ARefusedCardManagerLeavesOnlyItsRecord) {
  const struct {
    const char* fixture;
    const char* name;
    SkipReason why;
  } rows[] = {
      {"PgCardNoCreate", "PgCardNoCreate", Why::kNoCreateInstance},
      {"PgCardNothing", "PgCardNothing", Why::kNoObject},
      {"PgCardThrowCreate", "PgCardThrowCreate", Why::kCreateThrew},
      {"PgCardRefuse", "PgCardRefuse", Why::kNoComponent},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.fixture);
    recorder::Reset();
    test::TestHost host;
    host.Place(r.fixture, 1);
    // This filter and the plug-in below could be tried, so the single record expected shows that
    // the assembly stopped at the card manager.
    host.Place("PgFilter1All", 2);
    host.Place("PgPlugIn1", 3);
    host.Scan();
    Parts parts;
    RecordingSite site;
    EXPECT_FALSE(Assemble(host, (std::string(r.fixture) + ".dll").c_str(), parts, site));
    const ComponentRecord refused{r.name, R::kCardManager, 0, S::kRefused, r.why};
    EXPECT_THAT(parts.records, ElementsAre(refused));
    // The only event: a refused card manager is never reported as created, and no windows are made
    // for it.
    EXPECT_THAT(site.events, ElementsAre(std::string(r.name) + " refused: " + RecordLine(refused)));
    EXPECT_EQ(parts.set.componentCount(), 0);
    EXPECT_EQ(parts.set.cardManager(), nullptr);
  }
}

TEST(PageAssembly, AnEntryNamingNoLoadedCardManagerFindsNone) {
  test::TestHost host;
  host.Place("PgCard1", 1);
  host.Scan();
  // In turn: a file that was not placed, a name without its extension, an empty name, and a name
  // with its folder in front. The lookup wants the bare file name, whole.
  for (const char* name : {"PgCard3.dll", "PgCard1", "", "CardManagers/PgCard1.dll"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(FindCardManager(host.Registry(), test::TestHost::Entry(name)), nullptr);
  }
  // Compares addresses: the lookup gives the registry's own record, not a copy.
  EXPECT_EQ(FindCardManager(host.Registry(), test::TestHost::Entry("PGCARD1.dll")),
            &host.Registry().Record(zx::kCardManager, 0));
}

}  // namespace
}  // namespace zantrix::devicepage
