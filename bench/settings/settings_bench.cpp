// Settings stores of 10, 1,000 and 10,000 settings: a lookup of the last setting, adding a
// new one, and opening plus final release (load and save) of the whole file, beside
// pugixml's own parse and save of the same file and the plain walk a lookup replaces.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>
#include <pugixml.hpp>

#include <filesystem>
#include <fstream>
#include <string>

#include "settings/name_index.h"
#include "settings/settings_store.h"

namespace {

using zantrix::settings::OpenSettingsFile;

// One folder for the run, removed at exit.
struct BenchFolder {
  BenchFolder() {
    path = (std::filesystem::temp_directory_path() / "zantrix-bench-XXXXXX").string();
    if (!mkdtemp(path.data())) std::abort();
  }
  ~BenchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string path;
};

const std::string& Folder() {
  static const BenchFolder folder;
  return folder.path;
}

std::string Name(int i) { return "Setting" + std::to_string(i); }

// A file of n settings as the store writes them; returns its path.
std::string MakeFile(int n) {
  std::string path = Folder() + "/settings" + std::to_string(n) + ".xml";
  std::string text = "<?xml version=\"1.0\"?>\n<Root>\n";
  for (int i = 0; i < n; ++i)
    text += "\t<Setting Name=\"" + Name(i) + "\" Type=\"3\" Length=\"0\" Data=\"value of setting " + std::to_string(i) +
            "\" />\n";
  text += "</Root>\n";
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  return path;
}

zx::SettingsStorage* Open(const std::string& path) {
  zx::SettingsStorage* store = nullptr;
  if (!OpenSettingsFile(path.c_str(), &store, zantrix::util::DefaultXmlDocumentFactory(), nullptr)) std::abort();
  return store;
}

void BM_GetValueLast(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  std::string path = MakeFile(n);
  zx::SettingsStorage* store = Open(path);
  std::string last = Name(n - 1);
  char buffer[260];
  for (auto _ : state) {
    benchmark::DoNotOptimize(store->GetValue(last.c_str(), nullptr, nullptr, buffer));
    benchmark::ClobberMemory();
  }
  store->Release();
}
BENCHMARK(BM_GetValueLast)->Arg(10)->Arg(1000)->Arg(10000);

// The walk over every "Setting" that the lookup rule describes, for comparison.
void BM_ScanLast(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  pugi::xml_document doc;
  doc.load_file(MakeFile(n).c_str());
  std::string last = Name(n - 1);
  for (auto _ : state)
    benchmark::DoNotOptimize(zantrix::settings::ScanForName(doc.document_element(), "Setting", last));
}
BENCHMARK(BM_ScanLast)->Arg(10)->Arg(1000)->Arg(10000);

// Adds a new setting per iteration; every 1,000 the store is opened afresh from the
// original file (not timed), so it holds between n and n + 1,000 settings.
void BM_SetValueNew(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  std::string original = MakeFile(n);
  std::string path = Folder() + "/set" + std::to_string(n) + ".xml";
  auto reopen = [&] {
    std::filesystem::copy_file(original, path, std::filesystem::copy_options::overwrite_existing);
    zx::SettingsStorage* store = Open(path);
    store->GetValue("warm", nullptr, nullptr, nullptr);  // the first lookup builds the index
    return store;
  };
  zx::SettingsStorage* store = reopen();
  int32_t value = 1;
  int added = 0;
  for (auto _ : state) {
    if (added == 1000) {
      state.PauseTiming();
      store->Release();
      store = reopen();
      added = 0;
      state.ResumeTiming();
    }
    std::string name = "New" + std::to_string(added++);
    store->SetValue(name.c_str(), 1, 0, &value);
  }
  store->Release();
}
BENCHMARK(BM_SetValueNew)->Arg(10)->Arg(1000)->Arg(10000);

void BM_OpenAndRelease(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  std::string path = MakeFile(n);
  for (auto _ : state) Open(path)->Release();
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(path)));
}
BENCHMARK(BM_OpenAndRelease)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// pugixml's own load and save of the same file (saved beside it, without flushing).
void BM_PugixmlParseAndSave(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  std::string path = MakeFile(n);
  std::string copy = path + ".pugi";
  for (auto _ : state) {
    pugi::xml_document doc;
    doc.load_file(path.c_str());
    doc.save_file(copy.c_str());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(path)));
}
BENCHMARK(BM_PugixmlParseAndSave)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
