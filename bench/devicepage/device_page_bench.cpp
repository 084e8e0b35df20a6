// Device page figures, each against a floor measured in the same run:
//   ForwardToFilters to 16 filters x 16 outputs  vs  16 direct OnMediaValues calls, both
//   as tests run it (no call record) and as a program run does (the record active and a
//   display connection watched)
//   the largest gap of a 5 ms timer while a Halt sleeps 5 s (max over repetitions)
//   a host call from a worker thread (carried to the GUI thread)  vs  the same call on it
//   AddTreeItem and DeleteOwnerItems of 1,000 and 10,000 items (growth should be linear), also
//   with one of the deleted items selected
//   EnterTreeItem among 100 to 100,000 items  vs  a bare open-addressing hash lookup of the
//   same keys; DeleteTreeItem of the oldest item and one added in its place  vs  a bare
//   QTreeWidget doing the same (both should be flat in the item count). The bare widget's
//   delete from the middle shows what Qt itself costs there.
//   device_page_bench --benchmark_filter='Tree(Lookup|Delete)' --benchmark_repetitions=5
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include "gui_bench_main.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include "devicepage/device_page.h"
#include "devicepage/page_test_host.h"
#include "fixtures/recorder.h"
#include "guard/call_record.h"

namespace zantrix::devicepage {
namespace {

using test::TestHost;
namespace recorder = zantrix::test::recorder;

struct ForwardSetup {
  TestHost host;
  std::unique_ptr<DevicePage> page;
  int32_t perMedia[16];
  int32_t values[16][16];
  ForwardSetup() {
    host.PlaceFile(std::string(ZX_PAGE_BENCH_MODULES) + "/PageBenchCard.dll", 1, "PageBenchCard.dll");
    for (int i = 0; i < 16; ++i)
      host.PlaceFile(std::string(ZX_PAGE_BENCH_MODULES) + "/PageBenchFilter.dll", 2,
                     "PageBenchFilter" + std::to_string(10 + i) + ".dll");
    host.Scan();
    page = host.MakePage("PageBenchCard.dll");
    for (int j = 0; j < 16; ++j) perMedia[j] = j;
    // The floor's arrays are built beforehand: it pays for the calls only.
    for (int f = 0; f < 16; ++f)
      for (int k = 0; k < 16; ++k) values[f][k] = k;
  }
};

ForwardSetup& Forward() {
  static ForwardSetup s;
  return s;
}

void BM_ForwardToFilters(benchmark::State& state) {
  ForwardSetup& s = Forward();
  if (!s.page || s.page->components().filterCount() != 16 || s.page->media().inputs[15].count != 16) {
    state.SkipWithError("page without 16 filters of 16 inputs");
    return;
  }
  zx::HostServices* host = s.page->host();
  for (auto _ : state) benchmark::DoNotOptimize(host->ForwardToFilters(0, s.perMedia, 1));
}
BENCHMARK(BM_ForwardToFilters);

void BM_DirectFilterCalls(benchmark::State& state) {
  ForwardSetup& s = Forward();
  if (!s.page) {
    state.SkipWithError("no page");
    return;
  }
  zx::Filter* filters[16];
  for (int f = 0; f < 16; ++f) filters[f] = s.page->components().filter(f);
  for (auto _ : state)
    for (int f = 0; f < 16; ++f) benchmark::DoNotOptimize(filters[f]->OnMediaValues(16, s.values[f], 1));
}
BENCHMARK(BM_DirectFilterCalls);

// What the crash guard costs in a program run: its record is active, and the window system's
// connection is watched (a socket stands for it here, off X).
class ProgramRunGuard {
 public:
  ProgramRunGuard() {
    if (!mkdtemp(folder_)) return;
    std::string why;
    record_ = guard::CallRecord::Open(std::string(folder_) + "/calls", why);
    if (record_) record_->Activate();
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets_) == 0) guard::WatchDisplayConnection(sockets_[0]);
  }
  ~ProgramRunGuard() {
    guard::WatchDisplayConnection(-1);
    if (sockets_[0] >= 0) {
      close(sockets_[0]);
      close(sockets_[1]);
    }
    if (record_) {
      std::string path = record_->path();
      record_.reset();
      unlink(path.c_str());
    }
    rmdir(folder_);
  }
  bool ok() const { return record_ && record_->active() && sockets_[0] >= 0; }

 private:
  char folder_[40] = "/tmp/zantrix-page-bench-XXXXXX";
  std::unique_ptr<guard::CallRecord> record_;
  int sockets_[2] = {-1, -1};
};

void BM_ForwardToFiltersInAProgramRun(benchmark::State& state) {
  ForwardSetup& s = Forward();
  ProgramRunGuard run;
  if (!s.page || s.page->components().filterCount() != 16 || !run.ok()) {
    state.SkipWithError("page without 16 filters, or no active record");
    return;
  }
  zx::HostServices* host = s.page->host();
  for (auto _ : state) benchmark::DoNotOptimize(host->ForwardToFilters(0, s.perMedia, 1));
}
BENCHMARK(BM_ForwardToFiltersInAProgramRun);

// A page over the recording fixtures, for the halt and host call figures.
struct FixturePage {
  TestHost host;
  std::unique_ptr<DevicePage> page;
  FixturePage() {
    recorder::Reset();
    host.Place("PgCard1", 1);
    host.Scan();
    page = host.MakePage("PgCard1.dll");
  }
};

void BM_EventLoopStallDuringFiveSecondHalt(benchmark::State& state) {
  FixturePage f;
  recorder::OnCall("PgCard1.Halt", [](const recorder::Call&) { std::this_thread::sleep_for(std::chrono::seconds(5)); });
  double largest = 0;
  for (auto _ : state) {
    f.page->Capture(1);
    QElapsedTimer since;
    double gap = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] {
      if (since.isValid()) gap = std::max(gap, since.nsecsElapsed() / 1e6);
      since.restart();
    });
    timer.start(5);
    since.start();
    f.page->Capture(2);
    timer.stop();
    largest = std::max(largest, gap);
  }
  recorder::Reset();
  // The timer's own period is part of every gap: 5 ms is a perfect score.
  state.counters["largest_gap_ms"] = largest;
}
BENCHMARK(BM_EventLoopStallDuringFiveSecondHalt)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

// The floor: the same timer over an idle event loop for as long, on the same machine.
void BM_EventLoopIdleFloor(benchmark::State& state) {
  double largest = 0;
  for (auto _ : state) {
    QElapsedTimer since;
    double gap = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] {
      if (since.isValid()) gap = std::max(gap, since.nsecsElapsed() / 1e6);
      since.restart();
    });
    QEventLoop loop;
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    timer.start(5);
    since.start();
    loop.exec();
    largest = std::max(largest, gap);
  }
  state.counters["largest_gap_ms"] = largest;
}
BENCHMARK(BM_EventLoopIdleFloor)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

constexpr int kCallsPerIteration = 1000;

void BM_HostCallOnGuiThread(benchmark::State& state) {
  static FixturePage f;
  zx::HostServices* host = f.page->host();
  for (auto _ : state)
    for (int i = 0; i < kCallsPerIteration; ++i) benchmark::DoNotOptimize(host->MoveInsertionPoint(1));
  state.SetItemsProcessed(state.iterations() * kCallsPerIteration);
}
BENCHMARK(BM_HostCallOnGuiThread);

void BM_HostCallFromWorkerThread(benchmark::State& state) {
  static FixturePage f;
  zx::HostServices* host = f.page->host();
  for (auto _ : state) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
      for (int i = 0; i < kCallsPerIteration; ++i) benchmark::DoNotOptimize(host->MoveInsertionPoint(1));
      done = true;
      QCoreApplication::postEvent(qApp, new QEvent(QEvent::User));
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    worker.join();
  }
  state.SetItemsProcessed(state.iterations() * kCallsPerIteration);
}
BENCHMARK(BM_HostCallFromWorkerThread);

void BM_AddTreeItem(benchmark::State& state) {
  static FixturePage f;
  zx::HostServices* host = f.page->host();
  int owner = 0;
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) host->AddTreeItem(&owner, 1, "item", i, 0, 0);
    state.PauseTiming();
    host->DeleteOwnerItems(&owner);
    state.ResumeTiming();
  }
  state.SetComplexityN(n);
}
BENCHMARK(BM_AddTreeItem)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_DeleteOwnerItems(benchmark::State& state) {
  static FixturePage f;
  zx::HostServices* host = f.page->host();
  int owner = 0;
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < n; ++i) host->AddTreeItem(&owner, 1, "item", i, 0, 0);
    state.ResumeTiming();
    host->DeleteOwnerItems(&owner);
  }
  state.SetComplexityN(n);
}
BENCHMARK(BM_DeleteOwnerItems)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();

// The same with one of the owner's items selected: the selection has to find an item that stays.
void BM_DeleteOwnerItemsSelected(benchmark::State& state) {
  static FixturePage f;
  zx::HostServices* host = f.page->host();
  int owner = 0;
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < n; ++i) host->AddTreeItem(&owner, 1, "item", i, 0, 0);
    host->SelectTreeItem(&owner, 1, n / 2, 0, 0);
    state.ResumeTiming();
    host->DeleteOwnerItems(&owner);
  }
  state.SetComplexityN(n);
}
BENCHMARK(BM_DeleteOwnerItemsSelected)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();

// --- tree items at scale ----------------------------------------------------------------

// Keys are visited in a scattered order, so that neither side gets its lines from the cache
// for free.
int32_t Scattered(int64_t i, int n) { return static_cast<int32_t>((i * 7919) % n); }

void BM_TreeLookupEnterTreeItem(benchmark::State& state) {
  static FixturePage f;
  zx::HostServices* host = f.page->host();
  int owner = 0;
  const int n = static_cast<int>(state.range(0));
  for (int i = 0; i < n; ++i) host->AddTreeItem(&owner, 1, "item", i, 7, 0);
  int64_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(host->EnterTreeItem(&owner, Scattered(i++, n), 7, 0));
  host->MoveInsertionPoint(1);
  host->DeleteOwnerItems(&owner);
}
BENCHMARK(BM_TreeLookupEnterTreeItem)->RangeMultiplier(10)->Range(100, 100000);

// The floor: the same keys in the plainest open-addressing table, written for the case.
void BM_TreeLookupFloorHash(benchmark::State& state) {
  struct Slot {
    const void* owner;
    int32_t k1, k2, k3, index;
  };
  const int n = static_cast<int>(state.range(0));
  size_t size = 16;
  while (size < 2 * static_cast<size_t>(n)) size *= 2;
  std::vector<Slot> table(size, Slot{nullptr, 0, 0, 0, -1});
  auto hash = [](const void* o, int32_t a, int32_t b, int32_t c) {
    uint64_t h = reinterpret_cast<uintptr_t>(o) ^
                 (static_cast<uint64_t>(static_cast<uint32_t>(a)) << 32 | static_cast<uint32_t>(b));
    h *= 0x9E3779B97F4A7C15ull;
    h ^= static_cast<uint32_t>(c);
    return static_cast<size_t>(h ^ (h >> 29));
  };
  int owner = 0;
  for (int k = 0; k < n; ++k) {
    size_t at = hash(&owner, k, 7, 0) & (size - 1);
    while (table[at].index >= 0) at = (at + 1) & (size - 1);
    table[at] = Slot{&owner, k, 7, 0, k};
  }
  int64_t i = 0;
  for (auto _ : state) {
    int32_t k = Scattered(i++, n);
    size_t at = hash(&owner, k, 7, 0) & (size - 1);
    while (table[at].index >= 0 &&
           !(table[at].owner == &owner && table[at].k1 == k && table[at].k2 == 7 && table[at].k3 == 0))
      at = (at + 1) & (size - 1);
    benchmark::DoNotOptimize(table[at].index);
  }
}
BENCHMARK(BM_TreeLookupFloorHash)->RangeMultiplier(10)->Range(100, 100000);

// The oldest item goes and a new one comes at the end, so the page keeps n items.
void BM_TreeDeleteDeleteTreeItem(benchmark::State& state) {
  static FixturePage f;
  zx::HostServices* host = f.page->host();
  int owner = 0;
  const int n = static_cast<int>(state.range(0));
  host->MoveInsertionPoint(1);
  for (int i = 0; i < n; ++i) host->AddTreeItem(&owner, 1, "item", i, 0, 0);
  int32_t oldest = 0;
  for (auto _ : state) {
    if (!host->DeleteTreeItem(&owner, oldest, 0, 0)) {
      state.SkipWithError("an item was not found");
      break;
    }
    host->AddTreeItem(&owner, 1, "item", oldest + n, 0, 0);
    ++oldest;
  }
  host->DeleteOwnerItems(&owner);
}
BENCHMARK(BM_TreeDeleteDeleteTreeItem)->RangeMultiplier(10)->Range(100, 100000);

// The floor: a bare tree widget with as many items below the same rows the page's own
// extensions put at the top, the oldest deleted (from the same place) and a new one added.
void BM_TreeDeleteFloorBareWidget(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  QTreeWidget tree;
  static FixturePage f;  // for the page's icon and the rows above
  const int above = f.page->treeView()->topLevelItemCount();
  const QIcon icon = f.host.treeImages.Icon(1);
  auto add = [&] {
    auto* item = new QTreeWidgetItem;
    item->setText(0, QStringLiteral("item"));
    item->setIcon(0, icon);
    tree.addTopLevelItem(item);
  };
  for (int i = 0; i < above + n; ++i) add();
  for (auto _ : state) {
    delete tree.topLevelItem(above);
    add();
  }
  state.counters["rows_above"] = above;
}
BENCHMARK(BM_TreeDeleteFloorBareWidget)->RangeMultiplier(10)->Range(100, 100000);

// Qt's own cost for an item in the middle: the widget finds and removes it in its child list.
void BM_TreeDeleteBareWidgetMiddle(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  QTreeWidget tree;
  for (int i = 0; i < n; ++i) tree.addTopLevelItem(new QTreeWidgetItem(QStringList{QStringLiteral("item")}));
  for (auto _ : state) {
    delete tree.topLevelItem(n / 2);
    tree.addTopLevelItem(new QTreeWidgetItem(QStringList{QStringLiteral("item")}));
  }
}
BENCHMARK(BM_TreeDeleteBareWidgetMiddle)->RangeMultiplier(10)->Range(100, 100000);

}  // namespace
}  // namespace zantrix::devicepage

int main(int argc, char** argv) { return zantrix::bench::RunOffscreenBenchmarks(argc, argv); }
