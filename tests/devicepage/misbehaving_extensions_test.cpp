// Device pages over extensions that break the contract. Every row states what the page does
// with the offender (refuses the call, skips the component, notes it in the page's log) and
// shows that the page is still usable: the well-behaved components of the row see Capture,
// Apply while capturing, the stop and Default as if nothing had happened.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "devicepage/device_page.h"
#include "fixtures/recorder.h"
#include "logging/log_state.h"
#include "page_test_host.h"
#include "platform/clock.h"
#include "support/temp_dir.h"
#include "ui/toolbar.h"

namespace zantrix::devicepage::test {
namespace {

namespace recorder = zantrix::test::recorder;
using ::testing::ElementsAreArray;
using V = std::vector<std::string>;

// What a well-behaved component sees of Capture(1), Apply, Capture(2) and Default.
const V kCommandsSeen = {"ApplySettings", "Prepare", "Run",       "Halt",           "ApplySettings",
                         "Run",           "Halt",    "Unprepare", "RestoreDefaults"};

// Reads the host services pointer out of the recorder: the first recorded value of the fixture's
// latest Init. No reference is taken, so a row that keeps the pointer past the page has to call
// AddRef itself. The answer is null when no Init is on record, and after a recorder::Clear the
// pointer can no longer be found, so call this first.
zx::HostServices* HostOf(const char* fixture) {
  auto init = recorder::Last(std::string(fixture) + ".Init");
  return init ? reinterpret_cast<zx::HostServices*>(init->values[0]) : nullptr;
}

// Runs body on a thread of its own, as an extension's capture thread would, while this
// thread keeps serving the calls it carries over.
void OnOwnThread(const std::function<void()>& body) {
  // Written by the new thread and read by this one, hence atomic.
  std::atomic<bool> done{false};
  std::thread own([&] {
    body();
    done = true;
  });
  // Caps the event loop below at ten seconds, so a body that never finishes does not keep it
  // turning for ever. Between the short rounds of events the loop looks at done again.
  QElapsedTimer clock;
  clock.start();
  while (!done && clock.elapsed() < 10000) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  // The join also makes plain variables that body wrote through its captures readable by the
  // caller; rows compare such results right after this function returns.
  own.join();
}

// Declared ahead because the hooks in Row take a Case&, while Case is defined after Row.
struct Case;
using Step = std::function<void(Case&)>;

// One line of the table: what is placed, what the page must make of it, and hooks for what a plain
// comparison cannot show. Each field has a default, so a row names just what differs. The rows use
// designated initializers, which C++ accepts only in declaration order; moving a field here breaks
// the rows that name it.
struct Row {
  const char* why = "";
  // Fixture name of the card manager. RunRow asks for the entry with ".dll" appended, so PgCard1
  // is looked up as PgCard1.dll.
  const char* card = "";
  V filters = {};  // placed as F0.dll, F1.dll, ... so that the registry keeps this order
  V plugIns = {};
  bool page = true;  // Setup answers 1
  // Components that joined the page, the card manager included and skipped modules left out:
  // PgCard1 with PgFilterRefuse and PgFilter1All gives 2.
  int32_t components = 0;
  // Outputs the page works with after clipping, holes included: 20 reported outputs count as 16,
  // and three outputs with one null descriptor still count as 3.
  int32_t media = 0;
  // Compared as an ordered list, so a missing, extra or swapped note fails the row. The name in
  // front of a note is not always the fixture's: PgFilterRefuse is noted as FilterRefuse,
  // PgCardRefuse under its full name.
  V notes = {};         // the page's log after set-up, the misbehaviour and the commands, exactly
  // Fixture names as the recorder knows them, not the names used in the notes. An offender may be
  // listed too when its fault does not cost it the commands, as PgCardNeg is.
  V wellBehaved = {};   // fixtures that must see every command
  Step before = {};     // hooks, installed before set-up
  // Runs before RunRow clears the recorder, so the calls made during set-up can still be looked
  // up. It is not run for a row whose page is refused.
  Step misbehave = {};  // on the page that was set up
  // Runs while the Case is still there, so it can use the test host and the kept pointer although
  // the page is destroyed.
  Step afterPage = {};  // once the page is gone (before leaks are counted)
  int live = 0;         // fixture objects still alive after the page went
};

// The state of one row, shared by RunRow and the hooks. Members are destroyed in reverse order, so
// host, being first, outlives the page that was built with a pointer to it.
struct Case {
  TestHost host;
  std::unique_ptr<DevicePage> page;
  // What a row's threads leave behind for the row to look at.
  std::atomic<bool> stop{false};
  // Must not be joinable when the Case is destroyed, since the destructor of a joinable
  // std::thread ends the process. Either a hook joins it or RunRow does.
  std::thread own;
  // The two counters are written by the row's thread while the test's thread polls them, so they
  // are atomic.
  std::atomic<int> served{0};
  std::atomic<int> refused{0};
  zx::HostServices* kept = nullptr;  // a reference on the host services a row keeps past the page
};

// Plays one row from placing the modules to counting leftovers. The order carries the test: hooks
// go in before Setup, the misbehaviour comes before the commands, and the page goes before
// afterPage. A failed ASSERT leaves this function only, so the remaining rows of the table are
// still played.
void RunRow(const Row& r) {
  SCOPED_TRACE(r.why);
  // The recorder is shared by the whole program, so what an earlier row or test left in it must go
  // first.
  recorder::Reset();
  {
    // The block ends the Case, and with it the test host, before the live objects are counted
    // below.
    Case c;
    c.host.Place(r.card, 1);
    // The index becomes the file name: PgFilterRefuse in first place is F0.dll and PgFilter1All
    // after it F1.dll, whatever the fixtures are called.
    for (size_t i = 0; i < r.filters.size(); ++i) c.host.Place(r.filters[i], 2, "F" + std::to_string(i) + ".dll");
    for (const auto& p : r.plugIns) c.host.Place(p, 3);
    c.host.Scan();
    // Has to come before Setup, because extensions get their Init during it; a hook on Init
    // installed later would miss the call.
    if (r.before) r.before(c);
    c.page = std::make_unique<DevicePage>(&c.host);
    int32_t ok = c.page->Setup(&c.host, c.host.tabs, TestHost::Entry(std::string(r.card) + ".dll"), nullptr, 0,
                               c.host.treeImages, c.host.toolImages);
    ASSERT_EQ(ok, r.page ? 1 : 0);
    if (!r.page) {
      // One is the number of tabs without a page, so a refused set-up must not leave a tab behind,
      // nor a tree view.
      EXPECT_EQ(c.host.tabs->count(), 1) << "no tab for a page that is not made";
      EXPECT_EQ(c.page->treeView(), nullptr);
      EXPECT_THAT(c.page->notes(), ElementsAreArray(r.notes));
    } else {
      EXPECT_EQ(c.page->components().componentCount(), r.components);
      EXPECT_EQ(c.page->mediaCount(), r.media);
      if (r.misbehave) r.misbehave(c);
      // Drops the calls made by set-up and by misbehave, so that the lists read below hold nothing
      // but the four commands. Hooks set with OnCall have to survive this: the row with the
      // calling thread installs its Release hook in misbehave and depends on it when the page
      // goes.
      recorder::Clear();
      // The four commands together give the nine entries of kCommandsSeen. Capture(1) accounts for
      // ApplySettings, Prepare, Run; Apply during capture for Halt, ApplySettings, Run; Capture(2)
      // for Halt, Unprepare; and the last call for RestoreDefaults. The three that answer must
      // answer 1 even when a component throws in the middle.
      EXPECT_EQ(c.page->Capture(1), 1);
      EXPECT_EQ(c.page->Apply(), 1);
      EXPECT_EQ(c.page->Capture(2), 1);
      c.page->RestoreDefaults();
      for (const auto& name : r.wellBehaved) {
        V seen;
        // Calls are recorded as fixture name, dot, method. For "PgCard1.Run" the name has 7
        // characters, so the text from position 8 on is "Run".
        for (const auto& call : recorder::Calls(name)) seen.push_back(call.substr(name.size() + 1));
        EXPECT_THAT(seen, ElementsAreArray(kCommandsSeen)) << name;
      }
      // Must be back at 0 also after commands in which a component threw.
      EXPECT_EQ(c.page->busy(), 0);
      // A request with nothing wrong in it has to be granted after the misbehaviour; a page that
      // had shut its services would answer 0 here.
      EXPECT_EQ(c.page->host()->AddTreeItem(nullptr, 0, "still here", 9, 9, 9), 1);
      EXPECT_THAT(c.page->notes(), ElementsAreArray(r.notes));
    }
    // Ends the page explicitly, while the host, the thread and the kept pointer of the Case still
    // exist for the steps that follow.
    c.page.reset();
    // A hook may already have joined the thread during the page's end, and joining a second time
    // would throw, hence the test.
    if (c.own.joinable()) c.own.join();
    if (r.afterPage) r.afterPage(c);
  }
  // Counted with the page and the Case both gone, so an object still alive here was not released
  // by its holder.
  EXPECT_EQ(recorder::LiveObjects(), r.live);
}

// The table is grouped by the kind of broken contract. Where an offender is dropped, many rows
// place a well-behaved module after it, which shows that set-up goes on past the offender and does
// not stop there.
TEST(MisbehavingExtensions, EveryRowHasADefinedResult) {
  const Row rows[] = {
      // --- creation and interfaces ---
      {.why = "card manager without CreateInstance",
       .card = "PgCardNoCreate",
       .page = false,
       .notes = {"PgCardNoCreate: no CreateInstance export; no page"}},
      {.why = "card manager CreateInstance: success and no object",
       .card = "PgCardNothing",
       .page = false,
       .notes = {"PgCardNothing: CreateInstance gave no object; no page"}},
      {.why = "card manager CreateInstance throws",
       .card = "PgCardThrowCreate",
       .page = false,
       .notes = {"PgCardThrowCreate: CreateInstance threw; no page"}},
      {.why = "card manager refusing Component",
       .card = "PgCardRefuse",
       .page = false,
       .notes = {"PgCardRefuse: no Component interface; no page"}},
      {.why = "filter refusing Component",
       .card = "PgCard1",
       .filters = {"PgFilterRefuse", "PgFilter1All"},
       .components = 2,
       .media = 1,
       .notes = {"FilterRefuse: no Component interface; filter skipped"},
       .wellBehaved = {"PgCard1", "PgFilter1All"}},
      {.why = "filter CreateInstance: success and no object",
       .card = "PgCard1",
       .filters = {"PgFilterNothing", "PgFilter1All"},
       .components = 2,
       .media = 1,
       .notes = {"FilterNothing: CreateInstance gave no object; filter skipped"},
       .wellBehaved = {"PgCard1", "PgFilter1All"}},
      {.why = "filter without GetInputMediaInfos",
       .card = "PgCard1",
       .filters = {"FixFilterNoInfos"},
       .components = 1,
       .media = 1,
       .notes = {"FixFilterNoInfos: no GetInputMediaInfos export; filter skipped"},
       .wellBehaved = {"PgCard1"}},
      {.why = "plug-in answering Component with S_OK and a null pointer",
       .card = "PgCard1",
       .plugIns = {"PgPlugInQiNull", "PgPlugIn1"},
       .components = 2,
       .media = 1,
       .notes = {"PlugInQiNull: QueryInterface succeeded without a Component pointer; plug-in skipped"},
       .wellBehaved = {"PgCard1", "PgPlugIn1"}},
      {.why = "plug-in refusing Component after its Init",
       .card = "PgCard1",
       .plugIns = {"PgPlugInRefuse"},
       .components = 1,
       .media = 1,
       .notes = {"PlugInRefuse: no Component interface; plug-in skipped"},
       .wellBehaved = {"PgCard1"}},
      {.why = "plug-in without CreateInstance",
       .card = "PgCard1",
       .plugIns = {"FixNoCreate", "PgPlugIn1"},
       .components = 2,
       .media = 1,
       .notes = {"FixNoCreate: no CreateInstance export; plug-in skipped"},
       .wellBehaved = {"PgCard1", "PgPlugIn1"}},
      {.why = "plug-in CreateInstance: success and no object",
       .card = "PgCard1",
       .plugIns = {"PgPlugInNothing"},
       .components = 1,
       .media = 1,
       .notes = {"PlugInNothing: CreateInstance gave no object; plug-in skipped"},
       .wellBehaved = {"PgCard1"}},
      {.why = "plug-in Init throws",
       .card = "PgCard1",
       .plugIns = {"PgPlugInThrowInit", "PgPlugIn1"},
       .components = 2,
       .media = 1,
       .notes = {"PlugInThrowInit: Init threw; plug-in skipped"},
       .wellBehaved = {"PgCard1", "PgPlugIn1"}},
      {.why = "plug-in Init fails",
       .card = "PgCard1",
       .plugIns = {"PgPlugIn2Fail"},
       .components = 1,
       .media = 1,
       .notes = {"PlugInFail: Init failed; plug-in skipped"},
       .wellBehaved = {"PgCard1"}},

      // --- media lists ---
      {.why = "a negative media count is none",
       .card = "PgCardNeg",
       .filters = {"PgFilter1All"},
       .plugIns = {"PgPlugIn1"},
       .components = 2,
       .media = 0,
       .notes = {"CardNeg: reports -2 media outputs; the page takes 0"},
       .wellBehaved = {"PgCardNeg", "PgPlugIn1"}},
      {.why = "a huge media count is clipped to 16; the entries it did not fill are holes",
       .card = "PgCardHuge",
       .filters = {"PgFilter1All"},
       .components = 2,
       .media = 16,
       .notes = {"CardHuge: reports 2147483647 media outputs; the page takes 16",
                 "CardHuge: GetMedia left 15 of 16 descriptors null; those outputs feed no filter"},
       .wellBehaved = {"PgCardHuge", "PgFilter1All"},
       .misbehave = [](Case& c) { EXPECT_EQ(c.page->media().inputs[0].count, 1) << "output 0 only"; }},
      {.why = "20 outputs are clipped to 16",
       .card = "PgCard20",
       .filters = {"PgFilter1All"},
       .components = 2,
       .media = 16,
       .notes = {"CardTwenty: reports 20 media outputs; the page takes 16"},
       .wellBehaved = {"PgCard20", "PgFilter1All"}},
      {.why = "GetMedia writing 20 descriptors into the 16 it was given: the rest are not used",
       .card = "PgCardOverfill",
       .filters = {"PgFilter1All"},
       .components = 2,
       .media = 16,
       .notes = {"CardOverfill: GetMedia wrote 4 descriptors past the 16 it was given; they are not used",
                 "CardOverfill: reports 20 media outputs; the page takes 16"},
       .wellBehaved = {"PgCardOverfill", "PgFilter1All"},
       .misbehave = [](Case& c) { EXPECT_EQ(c.page->media().inputs[0].count, 16); }},
      {.why = "a null descriptor among the outputs feeds nobody",
       .card = "PgCardNullMedia",
       .filters = {"PgFilter1All"},
       .components = 2,
       .media = 3,
       .notes = {"CardNullMedia: GetMedia left 1 of 3 descriptors null; those outputs feed no filter"},
       .wellBehaved = {"PgCardNullMedia", "PgFilter1All"},
       .misbehave =
           [](Case& c) {
             // The card reports three outputs and the middle one is null. The filter is connected
             // to two, and mediaIndex keeps the card's own numbering, 0 and 2, rather than closing
             // the gap to 0 and 1.
             const FilterInputs& in = c.page->media().inputs[0];
             ASSERT_EQ(in.count, 2);
             EXPECT_EQ(in.mediaIndex[0], 0);
             EXPECT_EQ(in.mediaIndex[1], 2);
             // The filter's own view agrees: its Init saw two inputs, not three. This has to be
             // read before the Clear on the next line.
             EXPECT_EQ(recorder::Last("PgFilter1All.Init")->args, "inputs=1:10,3:30");
             recorder::Clear();
             // An event for the hole is accepted with 1 yet reaches no filter, so the answer alone
             // does not tell whether somebody was listening.
             EXPECT_EQ(c.page->host()->ForwardMediaEvent(1, 1, 2, 3), 1);
             EXPECT_EQ(recorder::Count("PgFilter1All.OnMediaEvent"), 0);
           }},
      {.why = "GetMedia throws: no outputs",
       .card = "PgCardThrowMedia",
       .filters = {"PgFilter1All"},
       .plugIns = {"PgPlugIn1"},
       .components = 2,
       .media = 0,
       .notes = {"CardThrowMedia: GetMedia threw; taken as failure",
                 "CardThrowMedia: GetMedia threw; taken as failure"},
       .wellBehaved = {"PgCardThrowMedia", "PgPlugIn1"}},
      {.why = "GetInputMediaInfos writing 40 values into the 32 it was given: the first 32 count",
       .card = "PgCard1",
       .filters = {"PgFilterOverrun", "PgFilter1All"},
       .components = 3,
       .media = 1,
       .notes = {"FilterOverrun: GetInputMediaInfos wrote past the 32 values it was given; the first 32 count"},
       .wellBehaved = {"PgCard1", "PgFilterOverrun", "PgFilter1All"}},
      {.why = "GetInputMediaInfos claiming 40 values: the first 32 count",
       .card = "PgCard1",
       .filters = {"PgFilterValues40"},
       .components = 2,
       .media = 1,
       .wellBehaved = {"PgCard1", "PgFilterValues40"}},
      {.why = "GetInputMediaInfos claiming a negative count: none",
       .card = "PgCard1",
       .filters = {"PgFilterValuesNeg"},
       .components = 1,
       .media = 1,
       .wellBehaved = {"PgCard1"}},
      {.why = "GetInputMediaInfos throws: not connected",
       .card = "PgCard1",
       .filters = {"PgFilterThrowInfos", "PgFilter1All"},
       .components = 2,
       .media = 1,
       .notes = {"FilterThrowInfos: GetInputMediaInfos threw; taken as failure"},
       .wellBehaved = {"PgCard1", "PgFilter1All"}},

      // --- reference counts ---
      {.why = "card manager handing out Component without a reference: released once, not twice",
       .card = "PgCardQiNoRef",
       .plugIns = {"PgPlugIn1"},
       .components = 2,
       .media = 1,
       .wellBehaved = {"PgCardQiNoRef", "PgPlugIn1"},
       .afterPage = [](Case&) { EXPECT_EQ(recorder::Count("PgCardQiNoRef.Release"), 1); }},
      {.why = "plug-in handing out Component without a reference: its PlugIn pointer is spared",
       .card = "PgCard1",
       .plugIns = {"PgPlugInQiNoRef", "PgPlugIn1"},
       .components = 3,
       .media = 1,
       .wellBehaved = {"PgCard1", "PgPlugInQiNoRef", "PgPlugIn1"},
       .afterPage =
           [](Case&) {
             // The page holds a plug-in through two pointers, PlugIn and Component, and normally
             // releases both, as the count of 2 for PgPlugIn1 shows. This one gave no reference
             // for the second pointer, so a second Release would be one too many.
             EXPECT_EQ(recorder::Count("PgPlugInQiNoRef.Release"), 1);
             EXPECT_EQ(recorder::Count("PgPlugIn1.Release"), 2);
           }},
      {.why = "plug-in keeping a reference to itself: the page releases its own two, no more",
       .card = "PgCard1",
       .plugIns = {"PgPlugInLeak"},
       .components = 2,
       .media = 1,
       .wellBehaved = {"PgCard1", "PgPlugInLeak"},
       .afterPage =
           [](Case&) {
             ASSERT_EQ(recorder::Count("PgPlugInLeak.Release"), 2);
             // A recorded Release carries the count it left as its argument. "1" after the page's
             // two releases means the object is held by its own extra reference alone.
             EXPECT_EQ(recorder::Last("PgPlugInLeak.Release")->args, "1") << "still alive: the leak is its own";
             EXPECT_EQ(recorder::LiveObjects(), 1);
             // End the leak here, so that the count below is about the page.
             static_cast<zx::Unknown*>(recorder::Last("PgPlugInLeak.Release")->object)->Release();
           }},
      {.why = "a Release of the host services from inside Init that would take the page's own reference is refused",
       .card = "PgCard1",
       .plugIns = {"PgPlugInThread"},
       .components = 2,
       .media = 1,
       .notes = {"An extension released the page's host services once too often; the release was refused"},
       .wellBehaved = {"PgCard1", "PgPlugInThread"},
       .before =
           [](Case&) {
             // The hook runs inside Init, where the page's reference is the sole one. Releasing it
             // would take the count from 1 to 0 in the middle of set-up; the refused call leaves
             // it and answers 1.
             recorder::OnCall("PgPlugInThread.Init", [](const recorder::Call& call) {
               auto* h = reinterpret_cast<zx::HostServices*>(call.values[0]);
               EXPECT_EQ(h->Release(), 1u);
             });
           },
       .misbehave = [](Case& c) { EXPECT_EQ(c.page->hostReferences(), 1u); }},
      {.why = "an extra Release from an extension's own thread is refused; the ones it owned are not",
       .card = "PgCard1",
       .plugIns = {"PgPlugInThread"},
       .components = 2,
       .media = 1,
       .notes = {"An extension released the page's host services once too often; the release was refused"},
       .wellBehaved = {"PgCard1", "PgPlugInThread"},
       .misbehave =
           [](Case& c) {
             zx::HostServices* h = HostOf("PgPlugInThread");
             uint32_t first = 0, second = 0;
             // From a count of 1, AddRef makes 2 and the first Release brings it back to 1. The
             // second would reach 0, is refused and answers 1 as well. Both answers are therefore
             // equal, and the single note expected by the row tells the refusal from the rightful
             // release.
             OnOwnThread([&] {
               h->AddRef();
               first = h->Release();
               second = h->Release();
             });
             EXPECT_EQ(first, 1u);
             EXPECT_EQ(second, 1u);
             EXPECT_EQ(c.page->hostReferences(), 1u);
           }},
      {.why = "a reference on the host services kept past the page: the owner ends the page all the same",
       .card = "PgCard1",
       .plugIns = {"PgPlugInThread"},
       .components = 2,
       .media = 1,
       .wellBehaved = {"PgCard1", "PgPlugInThread"},
       .misbehave =
           [](Case& c) {
             c.kept = HostOf("PgPlugInThread");
             // Two references now: the page's and this one. The end of the page takes its own
             // away, which leaves 1, so the Release in afterPage must answer 0.
             EXPECT_EQ(c.kept->AddRef(), 2u);
             EXPECT_EQ(c.page->hostReferences(), 2u);
           },
       .afterPage =
           [](Case& c) {
             // The object can still be called because of the kept reference, but with the page
             // gone it does nothing and answers 0.
             EXPECT_EQ(c.kept->AddTreeItem(nullptr, 0, "late", 1, 0, 0), 0);
             EXPECT_EQ(c.kept->Release(), 0u) << "the last reference";
           }},

      // --- host services from threads of the extensions' own ---
      {.why = "null and dangling arguments from an extension's own thread: refused or harmless, never followed",
       .card = "PgCard1",
       .filters = {"PgFilter1All"},
       .plugIns = {"PgPlugInThread"},
       .components = 3,
       .media = 1,
       .wellBehaved = {"PgCard1", "PgFilter1All", "PgPlugInThread"},
       .misbehave =
           [](Case& c) {
             zx::HostServices* h = HostOf("PgPlugInThread");
             void* dangling = nullptr;
             {
               // Yields an address whose object is already freed. The calls below use it as an
               // owner or client, so a page that read through it would touch freed memory.
               auto gone = std::make_unique<int>(1);
               dangling = gone.get();
             }
             // Taken before the calls, so that the tree can be checked by difference whatever
             // set-up put into it.
             const int items = c.page->treeView()->topLevelItemCount();
             recorder::Clear();
             OnOwnThread([&] {
               // The answers differ by service and are part of what is pinned down. Adding an item
               // works without text or format. Tree and toolbar calls that find nothing to act on
               // answer 0, and timer calls without a known client answer E_FAIL.
               EXPECT_EQ(h->AddTreeItem(nullptr, 0, nullptr, 1, 0, 0), 1) << "an item without text";
               EXPECT_EQ(h->AddTreeItemFormat(nullptr, 0, 2, 0, 0, nullptr), 1);
               EXPECT_EQ(h->AddTreeItem(dangling, 0, "by a stranger", 3, 0, 0), 1) << "an owner is only a key";
               EXPECT_EQ(h->SelectTreeItem(dangling, 1, 9, 9, 9), 0);
               EXPECT_EQ(h->EnterTreeItem(nullptr, 9, 9, 9), 0);
               EXPECT_EQ(h->DeleteTreeItem(dangling, 9, 9, 9), 0);
               EXPECT_EQ(h->ToolbarButton(nullptr, 0, 0, "none", 0, 0), 0);
               EXPECT_EQ(h->ToolbarButton(static_cast<zx::Component*>(dangling), 0, 0, nullptr, 0, 0), 0);
               // Missing values and the out-of-range outputs 99 and -1 are answered with 1
               // although nothing is passed on, whereas ForwardMediaEvent2 answers 0 for output
               // 16. The filter's call counts further down prove that none of them was delivered.
               EXPECT_EQ(h->ForwardToFilters(0, nullptr, 5), 1);
               EXPECT_EQ(h->ForwardMediaEvent(99, 1, 2, 3), 1);
               EXPECT_EQ(h->ForwardMediaEvent(-1, 1, 2, 3), 1);
               EXPECT_EQ(h->ForwardMediaEvent2(16, 1, 2, 3), 0);
               EXPECT_EQ(h->StartTimer(nullptr, 1, 10), zx::E_FAIL);
               EXPECT_EQ(h->StopTimer(nullptr, 1), zx::E_FAIL);
               EXPECT_EQ(h->StopTimer(dangling, 1), zx::E_FAIL);
               EXPECT_EQ(h->QueryInterface(nullptr, nullptr), zx::E_NOINTERFACE);
               // Removes the item filed under the dangling owner a few lines above. The address
               // serves as a key for this too.
               EXPECT_EQ(h->DeleteOwnerItems(dangling), 1);
             });
             // Three items were added and the one belonging to the dangling owner was deleted
             // again, which leaves two more than before.
             EXPECT_EQ(c.page->treeView()->topLevelItemCount(), items + 2);
             EXPECT_EQ(c.page->toolBar()->buttonCount(), 0);
             EXPECT_TRUE(c.host.timers.empty());
             EXPECT_EQ(recorder::Count("PgFilter1All.OnMediaValues"), 0);
             EXPECT_EQ(recorder::Count("PgFilter1All.OnMediaEvent"), 0);
             EXPECT_EQ(recorder::Count("PgFilter1All.OnMediaEvent2"), 0);
           }},
      {.why = "an extension's thread calling the host while the page goes: refused from then on, so the "
              "final Release that stops the thread does not wait for ever",
       .card = "PgCard1",
       .plugIns = {"PgPlugInThread"},
       .components = 2,
       .media = 1,
       .wellBehaved = {"PgCard1", "PgPlugInThread"},
       .misbehave =
           [](Case& c) {
             zx::HostServices* h = HostOf("PgPlugInThread");
             // Calls the host without pause until told to stop, and keeps going through the
             // commands RunRow gives afterwards. h is captured by value because the hook that
             // declares it returns while the thread is running; c outlives the thread, which is
             // joined before the Case ends.
             c.own = std::thread([&c, h] {
               while (!c.stop) {
                 if (h->AddTreeItemFormat(nullptr, 0, 7, 0, 0, "frame %d", c.served.load()) == 1)
                   ++c.served;
                 else
                   ++c.refused;
               }
             });
             // Its final Release stops the thread and waits for it, as a capture thread is stopped.
             recorder::OnCall("PgPlugInThread.Release", [&c](const recorder::Call& call) {
               // The page releases the plug-in more than once, and only the release that leaves 0
               // is the end of the object. Joining at an earlier one would stop the thread too
               // soon.
               if (call.args != "0") return;
               c.stop = true;
               // This join blocks the thread that ends the page, the same one that serves calls
               // carried over from other threads. If a call from the extension's thread were still
               // waiting to be served, the two would wait for each other; refusing it lets the
               // loop see stop and finish.
               c.own.join();
             });
             QElapsedTimer clock;
             clock.start();
             // Waits until five calls were served, so that the thread is known to be in the midst
             // of calling when the page goes. Events have to be processed meanwhile, since the
             // calls are carried out on this thread.
             while (c.served < 5 && clock.elapsed() < 10000)
               QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
             EXPECT_GE(c.served.load(), 5);
           },
       .afterPage = [](Case& c) { EXPECT_FALSE(c.own.joinable()); }},

      // --- exceptions ---
      {.why = "card manager throwing from every slot: each call taken as failure, the others go on",
       .card = "PgCardThrowAll",
       .filters = {"PgFilter1All"},
       .plugIns = {"PgPlugIn1"},
       .components = 2,
       .media = 0,
       .notes = {"CardThrowAll: Init threw; taken as failure", "CardThrowAll: GetMedia threw; taken as failure",
                 "CardThrowAll: GetMedia threw; taken as failure",
                 "CardThrowAll: ApplySettings threw; taken as failure", "CardThrowAll: Prepare threw; taken as failure",
                 "CardThrowAll: Run threw; taken as failure", "CardThrowAll: Halt threw; taken as failure",
                 "CardThrowAll: ApplySettings threw; taken as failure", "CardThrowAll: Run threw; taken as failure",
                 "CardThrowAll: Halt threw; taken as failure", "CardThrowAll: Unprepare threw; taken as failure",
                 "CardThrowAll: RestoreDefaults threw; taken as failure"},
       .wellBehaved = {"PgPlugIn1"}},
      {.why = "filter throwing from every slot",
       .card = "PgCard1",
       .filters = {"PgFilterThrowAll", "PgFilter1All"},
       .components = 3,
       .media = 1,
       .notes = {"FilterThrowAll: Init threw; taken as failure",
                 "FilterThrowAll: OnMediaValues threw; taken as failure",
                 "FilterThrowAll: ApplySettings threw; taken as failure",
                 "FilterThrowAll: Prepare threw; taken as failure", "FilterThrowAll: Run threw; taken as failure",
                 "FilterThrowAll: Halt threw; taken as failure",
                 "FilterThrowAll: ApplySettings threw; taken as failure", "FilterThrowAll: Run threw; taken as failure",
                 "FilterThrowAll: Halt threw; taken as failure", "FilterThrowAll: Unprepare threw; taken as failure",
                 "FilterThrowAll: RestoreDefaults threw; taken as failure"},
       .wellBehaved = {"PgCard1", "PgFilter1All"},
       .misbehave =
           [](Case& c) {
             // One value, because PgCard1 has one output.
             const int32_t perMedia[1] = {4};
             recorder::Clear();
             // The throwing filter comes first in the order, yet the one behind it must get its
             // values and the call must still answer 1. This forward is also the source of the
             // OnMediaValues note, which therefore stands between Init and the first ApplySettings
             // in the expected list.
             EXPECT_EQ(c.page->host()->ForwardToFilters(0, perMedia, 0), 1);
             EXPECT_EQ(recorder::Count("PgFilter1All.OnMediaValues"), 1);
           }},
      {.why = "card manager Init throws: its result is not looked at anyway",
       .card = "PgCardThrowInit",
       .filters = {"PgFilter1All"},
       .components = 2,
       .media = 1,
       .notes = {"CardThrowInit: Init threw; taken as failure"},
       .wellBehaved = {"PgCardThrowInit", "PgFilter1All"}},
  };
  for (const Row& r : rows) RunRow(r);
}

// An extension that keeps the host services past the end of its page (a capture thread that
// outlives its component) finds every service refused, on its own thread and on the window's,
// after the owner has freed the page; its last Release frees the host services, on either
// thread.
TEST(MisbehavingExtensions, HostServicesKeptPastThePageAreRefusedUntilTheirLastRelease) {
  // The first round drops the last reference on the extension's thread, the second on the
  // window's; everything before that is the same.
  for (bool releaseOnOwnThread : {true, false}) {
    SCOPED_TRACE(releaseOnOwnThread ? "last Release on the extension's thread" : "last Release on the window's");
    recorder::Reset();
    TestHost host;
    host.Place("PgCard1", 1);
    host.Place("PgFilter1All", 2, "F0.dll");
    host.Place("PgPlugInThread", 3);
    host.Scan();
    // A baseline taken before the page exists. The later checks compare against it, so they do not
    // depend on the count being zero at this point.
    const int live = PageServices::Live();
    auto page = std::make_unique<DevicePage>(&host);
    ASSERT_EQ(
        page->Setup(&host, host.tabs, TestHost::Entry("PgCard1.dll"), nullptr, 0, host.treeImages, host.toolImages), 1);
    zx::HostServices* h = HostOf("PgPlugInThread");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->AddRef(), 2u);
    const int32_t perMedia[1] = {4};
    // The same call with the same values is repeated in allRefused, where it must answer 0. Its
    // success here shows that the end of the page makes the difference, not the arguments.
    EXPECT_EQ(h->ForwardToFilters(0, perMedia, 0), 1) << "served while the page lives";
    page->End();
    // Holds although the plug-in's reference on the host services is still out: that reference
    // keeps the services alive, not the extensions.
    EXPECT_EQ(recorder::LiveObjects(), 0) << "the page let go of every extension object";
    page.reset();
    // The page is gone and its reference with it, so of the two counted above one is left, and
    // with it one services object.
    EXPECT_EQ(PageServices::Live(), live + 1) << "kept by the extension's reference";
    recorder::Clear();
    // Gives the timer and window calls a valid address as client. They would be refused for a null
    // client in any case, and then their answers would say nothing about the page being gone.
    int client = 0;
    // Written once and run on both threads, since a refusal must not depend on which thread asks.
    // The calls have to return by themselves, as there is no page left to carry them out.
    auto allRefused = [&] {
      EXPECT_EQ(h->AddTreeItem(nullptr, 0, "late", 1, 0, 0), 0);
      EXPECT_EQ(h->AddTreeItemFormat(nullptr, 0, 1, 0, 0, "late %d", 1), 0);
      EXPECT_EQ(h->ForwardToFilters(0, perMedia, 0), 0);
      EXPECT_EQ(h->ForwardMediaEvent(0, 1, 2, 3), 0);
      EXPECT_EQ(h->SelectTreeItem(nullptr, 1, 1, 0, 0), 0);
      EXPECT_EQ(h->DeleteOwnerItems(nullptr), 0);
      EXPECT_EQ(h->ToolbarButton(nullptr, 0, 0, "late", 0, 0), 0);
      EXPECT_EQ(h->StartTimer(&client, 1, 10), zx::E_FAIL);
      EXPECT_EQ(h->StopTimer(&client, 1), zx::E_FAIL);
      EXPECT_EQ(h->ManageWindow(&client, 1, 1, 0), 0);
    };
    allRefused();
    OnOwnThread(allRefused);
    // Counted since the Clear above, so these cover the refused calls and not the earlier life of
    // the page.
    EXPECT_EQ(recorder::Calls("PgFilter1All").size(), 0u) << "nothing reaches the released extensions";
    EXPECT_EQ(recorder::Calls("PgCard1").size(), 0u);
    EXPECT_EQ(host.timers.size(), 0u);
    // Starts at a value other than the expected 0, so the check below cannot pass unless Release
    // really answered.
    uint32_t left = 1;
    if (releaseOnOwnThread)
      OnOwnThread([&] { left = h->Release(); });
    else
      left = h->Release();
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(PageServices::Live(), live) << "freed by its last Release";
  }
}

// Every module the page leaves out is told in the log file and, at start-up, on the
// terminal, naming it and the reason: a card manager refused before the page's pane exists
// is no longer silent.
TEST(MisbehavingExtensions, EachRefusalIsWrittenToTheLogFileAndTheStartupReport) {
  // The log state is shared by the whole program, so the test points it at a temporary folder and
  // puts the folder, switch and level back once the log has been read.
  recorder::Reset();
  TestHost host;
  logging::LogState& state = logging::TheLogState();
  const std::string oldFolder = state.Folder();
  const int32_t oldEnable = state.enable.load(), oldLevel = state.level.load();
  state.SetFolder(host.dir.path().c_str());
  state.BuildFileName(platform::DefaultClock().Now());
  state.enable = 1;
  state.level = 7;
  char* reportText = nullptr;
  size_t reportSize = 0;
  // open_memstream allocates and grows the buffer itself. Pointer and size are dependable only
  // after a flush or close, and the buffer belongs to the caller, who must free it.
  host.report = open_memstream(&reportText, &reportSize);
  host.Place("PgCardRefuse", 1);
  host.Place("PgCard1", 1);
  host.Place("PgFilterRefuse", 2, "F0.dll");
  // Left out because it does not match the card's media, not because it breaks the contract, so no
  // line is expected for it.
  host.Place("PgFilter2None", 2, "F1.dll");
  host.Place("PgPlugIn2Fail", 3);
  host.Scan();
  // The refused card manager gives no page at all, while the second one does, and it is the second
  // page that meets the refused filter and the failing plug-in.
  EXPECT_EQ(host.MakePage("PgCardRefuse.dll"), nullptr);
  EXPECT_NE(host.MakePage("PgCard1.dll"), nullptr);
  // Closing completes reportText and reportSize, so it must come before the copy below. The host's
  // pointer is then cleared so that nothing writes to the closed stream.
  std::fclose(host.report);
  host.report = nullptr;
  const std::string report(reportText, reportSize);
  std::free(reportText);
  const std::string log = zantrix::test::ReadFile(host.dir.File(state.fileName()));
  state.SetFolder(oldFolder.c_str());
  state.enable = oldEnable;
  state.level = oldLevel;

  const struct {
    const char* module;
    const char* line;
  } expected[] = {
      {"PgCardRefuse", "PgCardRefuse: no Component interface; no page"},
      {"FilterRefuse", "FilterRefuse: no Component interface; filter skipped"},
      {"PlugInFail", "PlugInFail: Init failed; plug-in skipped"},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.line);
    EXPECT_THAT(report, ::testing::HasSubstr(std::string("zantrix: ") + e.line + "\n"));
    // The module name may be padded with blanks on its left, the time stamp is matched by its
    // characters alone, and the line ends in CR LF, unlike the report. The expected text goes into
    // the pattern unescaped, so a new line with characters special to a regular expression would
    // need escaping.
    EXPECT_THAT(log, ::testing::ContainsRegex(std::string("\\[WARN\\] \\[Zantrix\\] \\[ *") + e.module +
                                              "\\] \\[[-0-9: .]+\\] " + e.line + "\r\n"));
  }
  // A filter made for other media is passed over without a word.
  EXPECT_THAT(report, ::testing::Not(::testing::HasSubstr("FilterNone")));
  EXPECT_THAT(log, ::testing::Not(::testing::HasSubstr("FilterNone")));
}

// One Release of the host services too many never frees them under the page: not from a card
// manager's or a plug-in's own final Release while the owner ends the page, and not from an
// extension's own timer on the window's thread outside any host call. Only the page's own
// release in End brings the count to zero; they are gone after it (the sanitizer build sees
// any use of them after that).
TEST(MisbehavingExtensions, OneReleaseTooManyNeverEndsThePageUnderItsOwner) {
  // Local to this test and unrelated to the Row of the big table, which it hides here.
  struct Row {
    const char* why;
    const char* fixture;  // the one that over-releases
    bool fromOwnTimer;    // else from inside its final Release
  };
  const Row rows[] = {
      {"card manager's final Release gives back one more than it took", "PgCard1", false},
      {"plug-in's final Release gives back one more than it took", "PgPlugInThread", false},
      {"an extension's own timer releases a reference it never took", "PgPlugInThread", true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    recorder::Reset();
    TestHost host;
    host.Place("PgCard1", 1);
    host.Place("PgFilter1All", 2, "F0.dll");
    host.Place("PgPlugInThread", 3);
    host.Scan();
    const std::string name = r.fixture;
    std::vector<uint32_t> answers;
    zx::HostServices* kept = nullptr;
    // It keeps the host services from its Init, as an extension that uses them later does.
    recorder::OnCall(name + ".Init", [&](const recorder::Call& call) {
      kept = reinterpret_cast<zx::HostServices*>(call.values[0]);
      // The two rows that over-release in their final Release first take a reference of their own,
      // making the count 2. The timer row takes none, so its single Release is already the one too
      // many.
      if (!r.fromOwnTimer) kept->AddRef();
    });
    if (!r.fromOwnTimer)
      recorder::OnCall(name + ".Release", [&](const recorder::Call& call) {
        // Acts once, at the release that ends the object. Earlier releases leave a count above 0
        // and pass through.
        if (call.args != "0" || !kept) return;
        // With the page's reference and its own the count is 2. This brings it to 1, and the next
        // call would bring it to 0 while the page is still ending; it is refused and answers 1
        // again, so answers holds 1, 1.
        answers.push_back(kept->Release());  // its own
        answers.push_back(kept->Release());  // one too many
        kept = nullptr;
      });
    const int before = PageServices::Live();
    auto page = std::make_unique<DevicePage>(&host);
    ASSERT_EQ(
        page->Setup(&host, host.tabs, TestHost::Entry("PgCard1.dll"), nullptr, 0, host.treeImages, host.toolImages), 1);
    ASSERT_NE(kept, nullptr);
    if (r.fromOwnTimer) {
      bool fired = false;
      // Fires from the event loop, so no host call or command of the page is on the stack when the
      // Release arrives. The loop below turns until it has run.
      QTimer::singleShot(0, [&] {
        answers.push_back(kept->Release());
        fired = true;
      });
      while (!fired) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
      EXPECT_EQ(page->hostReferences(), 1u);
      page->Show(1);  // the page and its host services are still there
      EXPECT_EQ(page->Capture(1), 1);
      EXPECT_EQ(page->Capture(2), 1);
      EXPECT_THAT(page->notes(),
                  ::testing::Contains(
                      "An extension released the page's host services once too often; the release was refused"));
    }
    // Both final-Release hooks run inside this call, so their answers can be checked only after
    // it.
    page->End();
    if (r.fromOwnTimer)
      EXPECT_THAT(answers, ::testing::ElementsAre(1u));
    else
      EXPECT_THAT(answers, ::testing::ElementsAre(1u, 1u)) << "its own went, the extra one was refused";
    // Checked while the DevicePage object still exists, which shows that End gives up the page's
    // reference and does not leave it to the destructor.
    EXPECT_EQ(PageServices::Live(), before) << "the page's release at End was the last";
    EXPECT_EQ(recorder::LiveObjects(), 0);
  }
}

}  // namespace
}  // namespace zantrix::devicepage::test
