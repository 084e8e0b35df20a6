#include "app/startup_pages.h"

#include <array>
#include <cstring>

#include "hwid/model_database.h"

namespace zantrix::app {

namespace {

BuiltInEntry MakeEntry(const char* cardManager, uint32_t flags, const char* dll, int32_t defModel,
                       int32_t capAudioModel) {
  BuiltInEntry e;
  std::memset(&e, 0, sizeof e);
  std::strncpy(e.entry.Name, cardManager, sizeof e.entry.Name - 1);
  e.entry.DllCount = 1;
  e.entry.Dlls[0].Flags = flags;
  std::strncpy(e.entry.Dlls[0].DllName, dll, sizeof e.entry.Dlls[0].DllName - 1);
  e.summary = {defModel, capAudioModel};
  return e;
}

}  // namespace

const BuiltInEntry* BuiltInEntries() {
  static const std::array<BuiltInEntry, kBuiltInEntryCount> entries = {
      MakeEntry("MgrRundel1CM.dll", 27, "Rundel1.dll", 504, 0),
      MakeEntry("MgrRundel4CM.dll", 24, "Rundel4.dll", 385, 0),
      MakeEntry("MgrKolbe.dll", 24, "LnkKolbe.dll", 4095, 1),
      MakeEntry("MgrKolbeQC.dll", 24, "LnkKolbe.dll", 4095, 2),
  };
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
