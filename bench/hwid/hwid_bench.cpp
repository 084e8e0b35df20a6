// Loading the model file and identifying the PCI devices, against pugixml's bare parse of the
// same file. The file and the sysfs trees are generated in a temporary folder at start.
//
//   Identification:  2,000 chips with 40,000 device ids, 5,000 (and 40,000) models, 300
//                    devices of which 32 are known chips.
//   WorstCase:       the same file, all 300 devices known chips with subsystem id 0 (each
//                    fits every variant whose service fits), over files of 1,000 to 40,000
//                    models.
//   NoServiceFits:   as WorstCase, but no variant's service fits, so every device runs
//                    through all variants without filling its match list.
//
// IdentificationFloor (identification_floor.cpp, none of the program's code) is the
// unavoidable work of Identification: pugixml's bare parse of the same file, one read of
// each device's uevent and of the revision of the devices whose vendor and device name a
// known chip (known here from the generator). Both run at 5,000 and 40,000 models, warm (file
// and memory as the previous iteration left them) and cold (before each iteration the model
// file's cached pages are dropped and freed memory goes back to the system, so the parse
// reads the disk and faults in fresh pages). Read them with
//   taskset -c 0,1 hwid_bench --benchmark_filter='Identification.*cold:0'
//              --benchmark_repetitions=15 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <unordered_set>

#include "hwid/model_database.h"
#include "hwid/model_xml.h"
#include "hwid/sysfs_tree.h"
#include "identification_floor.h"
#include "model_file_generator.h"
#include "platform/pci_devices.h"
#include "util/xml_document.h"
#include "util/xml_wellformed.h"

namespace {

using zantrix::hwid::ModelDatabase;
using zantrix::test::FakePciDevice;
using zantrix::test::SysfsTree;

using namespace zantrix::bench;

constexpr int kDevices = 300;
constexpr int kKnownDevices = 32;

// 300 devices; the first `known` are known chips. subsystemZero gives those subsystem 0,
// otherwise each fits one model's variant.
// Returns the vendor << 16 | device of the known devices.
std::unordered_set<uint32_t> GenerateTree(const std::string& root, int known, bool subsystemZero, int models) {
  std::unordered_set<uint32_t> knownIds;
  SysfsTree tree(root);
  for (int i = 0; i < kDevices; ++i) {
    FakePciDevice d;
    char name[32];
    std::snprintf(name, sizeof name, "0000:%02x:%02x.%d", i / 32, i % 32, 0);
    d.name = name;
    d.revision = static_cast<uint8_t>(i % 4);
    if (i < known) {
      int chip = (i * 61) % kChips;
      d.vendor = ChipVendor(chip);
      d.device = ChipDevice(chip, i % kDevsPerChip);
      uint32_t subsystem = subsystemZero ? 0 : ServiceVariantSubsystem((i * 151) % models);
      d.subsystemVendor = static_cast<uint16_t>(subsystem & 0xFFFF);
      d.subsystemDevice = static_cast<uint16_t>(subsystem >> 16);
      d.driver = "zxcap";
      knownIds.insert(uint32_t{d.vendor} << 16 | d.device);
    } else {
      d.vendor = 0x8086;
      d.device = static_cast<uint16_t>(0x2000 + i);
      d.subsystemVendor = 0x8086;
      d.subsystemDevice = static_cast<uint16_t>(0x7000 + i);
      d.driver = i % 3 ? "pcieport" : "";
    }
    tree.Add(d);
  }
  return knownIds;
}

class Workspace {
 public:
  Workspace() {
    char pattern[] = "/tmp/zx-hwid-bench-XXXXXX";
    root_ = mkdtemp(pattern);
  }
  ~Workspace() { std::filesystem::remove_all(root_); }

  // The model file of that many models, written once.
  const std::string& ModelFile(int models, bool everyVariantNeedsService = false) {
    auto key = std::make_pair(models, everyVariantNeedsService);
    auto it = files_.find(key);
    if (it != files_.end()) return it->second;
    std::string path = root_ + "/models-" + std::to_string(models) + (everyVariantNeedsService ? "-s" : "") + ".xml";
    std::ofstream(path, std::ios::binary) << GenerateModelFile(models, everyVariantNeedsService);
    // On disk, so that a cold run can drop its cached pages.
    int fd = open(path.c_str(), O_RDONLY);
    if (fd >= 0) {
      fsync(fd);
      close(fd);
    }
    return files_[key] = path;
  }
  const std::string& Tree(int known, bool subsystemZero, int models) {
    auto key = std::make_pair(known * 2 + subsystemZero, models);
    auto it = trees_.find(key);
    if (it != trees_.end()) return it->second;
    std::string root =
        root_ + "/sys-" + std::to_string(known) + (subsystemZero ? "-zero-" : "-") + std::to_string(models);
    known_[root] = GenerateTree(root, known, subsystemZero, models);
    return trees_[key] = root;
  }
  const std::unordered_set<uint32_t>& KnownIds(const std::string& tree) { return known_[tree]; }

 private:
  std::string root_;
  std::map<std::pair<int, bool>, std::string> files_;
  std::map<std::pair<int, int>, std::string> trees_;
  std::map<std::string, std::unordered_set<uint32_t>> known_;
};

Workspace& TheWorkspace() {
  static Workspace workspace;
  return workspace;
}

// Drops the file's cached pages and gives freed memory back, outside the timed part.
void MakeCold(benchmark::State& state, const std::string& file) {
  state.PauseTiming();
  int fd = open(file.c_str(), O_RDONLY);
  if (fd >= 0) {
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
  }
  malloc_trim(0);
  state.ResumeTiming();
}

void Identify(benchmark::State& state, const std::string& file, const std::string& tree, bool cold = false) {
  size_t models = 0, categories = 0;
  for (auto _ : state) {
    if (cold) MakeCold(state, file);
    ModelDatabase db(zantrix::util::DefaultXmlDocumentFactory(), nullptr, tree);
    if (db.LoadModelFile(file.c_str()) != 1 || db.ScanPciDevices(5) != 1) {
      state.SkipWithError("identification failed");
      return;
    }
    models = db.modelTable().size();
    categories = db.cardManagerTable().size();
    benchmark::DoNotOptimize(models);
  }
  state.counters["models_found"] = static_cast<double>(models);
  state.counters["categories_found"] = static_cast<double>(categories);
  state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(file)) / 1e6;
}

void BM_BareParse(benchmark::State& state) {
  const std::string& file = TheWorkspace().ModelFile(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    pugi::xml_document doc;
    benchmark::DoNotOptimize(doc.load_file(file.c_str()));
  }
}
BENCHMARK(BM_BareParse)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_LoadModelFile(benchmark::State& state) {
  const std::string& file = TheWorkspace().ModelFile(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    ModelDatabase db(zantrix::util::DefaultXmlDocumentFactory(), nullptr, "/nonexistent");
    benchmark::DoNotOptimize(db.LoadModelFile(file.c_str()));
  }
}
BENCHMARK(BM_LoadModelFile)->Arg(5000)->Unit(benchmark::kMillisecond);

// What the load adds to the parse, each on its own over the same file: the byte scan for
// repeated attributes and the sections, the UTF-8 check, and for comparison the walk over
// the parsed tree that the scan stands in for.
std::string FileText(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void BM_ByteScan(benchmark::State& state) {
  const std::string text = FileText(TheWorkspace().ModelFile(static_cast<int>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(zantrix::util::ScanStartTags(text.c_str(), text.size()));
}
BENCHMARK(BM_ByteScan)->Arg(5000)->Arg(40000)->Unit(benchmark::kMillisecond);

void BM_Utf8Check(benchmark::State& state) {
  const std::string text = FileText(TheWorkspace().ModelFile(static_cast<int>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(zantrix::hwid::IsValidUtf8(text.data(), text.size()));
}
BENCHMARK(BM_Utf8Check)->Arg(5000)->Arg(40000)->Unit(benchmark::kMillisecond);

void BM_TreeWalkForRepeats(benchmark::State& state) {
  const std::string text = FileText(TheWorkspace().ModelFile(static_cast<int>(state.range(0))));
  pugi::xml_document doc;
  doc.load_buffer(text.data(), text.size(), zantrix::hwid::kModelFileParseFlags);
  for (auto _ : state) benchmark::DoNotOptimize(zantrix::util::IsWellFormed(doc));
}
BENCHMARK(BM_TreeWalkForRepeats)->Arg(5000)->Arg(40000)->Unit(benchmark::kMillisecond);

// Reading the 300 device folders alone.
void BM_ListPciDevices(benchmark::State& state) {
  const std::string& tree = TheWorkspace().Tree(kKnownDevices, false, 5000);
  std::vector<zantrix::platform::PciDevice> devices;
  for (auto _ : state) benchmark::DoNotOptimize(zantrix::platform::ListPciDevices(tree, devices));
  state.counters["devices"] = static_cast<double>(devices.size());
}
BENCHMARK(BM_ListPciDevices)->Unit(benchmark::kMillisecond);

void BM_Identification(benchmark::State& state) {
  int models = static_cast<int>(state.range(0));
  Identify(state, TheWorkspace().ModelFile(models), TheWorkspace().Tree(kKnownDevices, false, models),
           state.range(1) != 0);
}
BENCHMARK(BM_Identification)
    ->ArgsProduct({{5000, 40000}, {0, 1}})
    ->ArgNames({"models", "cold"})
    ->Unit(benchmark::kMillisecond);

void BM_IdentificationFloor(benchmark::State& state) {
  int models = static_cast<int>(state.range(0));
  const std::string& file = TheWorkspace().ModelFile(models);
  const std::string& tree = TheWorkspace().Tree(kKnownDevices, false, models);
  const std::unordered_set<uint32_t>& known = TheWorkspace().KnownIds(tree);
  const std::string folder = tree + "/bus/pci/devices";
  const bool cold = state.range(1) != 0;
  int revisions = 0;
  for (auto _ : state) {
    if (cold) MakeCold(state, file);
    revisions = IdentificationFloor(file, folder, known);
    benchmark::DoNotOptimize(revisions);
  }
  state.counters["revisions_read"] = revisions;
}
BENCHMARK(BM_IdentificationFloor)
    ->ArgsProduct({{5000, 40000}, {0, 1}})
    ->ArgNames({"models", "cold"})
    ->Unit(benchmark::kMillisecond);

void BM_WorstCase(benchmark::State& state) {
  int models = static_cast<int>(state.range(0));
  Identify(state, TheWorkspace().ModelFile(models), TheWorkspace().Tree(kDevices, true, 0));
}
BENCHMARK(BM_WorstCase)->Arg(1000)->Arg(5000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

void BM_NoServiceFits(benchmark::State& state) {
  int models = static_cast<int>(state.range(0));
  Identify(state, TheWorkspace().ModelFile(models, true), TheWorkspace().Tree(kDevices, true, 0));
}
BENCHMARK(BM_NoServiceFits)->Arg(1000)->Arg(5000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

// The bare parse of the larger files, to read the worst cases against.
BENCHMARK(BM_BareParse)->Arg(1000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // glibc moves its mmap threshold as large blocks come and go, so whether a parse buffer
  // costs fresh pages would depend on which case ran before. Fix it for every case alike.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
