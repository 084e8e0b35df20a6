#include "app/startup_pages.h"

#include <array>
#include <cstring>
#include <type_traits>

#include "hwid/builtin_entries.h"
#include "hwid/model_database.h"

namespace zantrix::app {

// The start's table lives with the model records, where the inspector reads it too; this is
// its form for the page stages: the entry and its one summary.
const BuiltInEntry* BuiltInEntries() {
  static const std::array<BuiltInEntry, kBuiltInEntryCount> entries = [] {
    static_assert(kBuiltInEntryCount == std::tuple_size_v<std::decay_t<decltype(hwid::BuiltInEntries())>>);
    std::array<BuiltInEntry, kBuiltInEntryCount> out{};
    for (int i = 0; i < kBuiltInEntryCount; ++i) {
      const hwid::BuiltInEntry& b = hwid::BuiltInEntries()[i];
      out[i].entry = b.entry;
      out[i].summary = {static_cast<int32_t>(b.DefModelID), static_cast<int32_t>(b.CapAudioModelID)};
    }
    return out;
  }();
  return entries.data();
}

std::vector<zx::ModelSummary> BuildModelSummaries(const hwid::ModelDatabase& database) {
  std::vector<zx::ModelSummary> summaries;
  summaries.reserve(database.modelTable().size());
  // The 16-bit ids widen with zeros.
  for (const auto& [name, record] : database.modelTable())
    summaries.push_back({static_cast<int32_t>(record.DefModelID), static_cast<int32_t>(record.CapAudioModelID)});
  return summaries;
}

std::vector<hwid::CardManagerEntry> SelectedEntries(const hwid::ModelDatabase& database) {
  std::vector<hwid::CardManagerEntry> entries;
  for (const auto& [category, entry] : database.cardManagerTable()) entries.push_back(entry);
  return entries;
}

}  // namespace zantrix::app
