// Which device pages the main window creates at start: one per card-manager entry the model
// database selected, then the four built-in entries.
#pragma once

#include <vector>

#include "hwid/model_records.h"
#include "zantrix/component.h"

namespace zantrix::hwid {
class ModelDatabase;
}

namespace zantrix::app {

inline constexpr const char* kModelsNotReadyText =
    "Can't Create(Load) appropriate XML Object.\nAutomatic Load is disabled";
inline constexpr const char* kModelsNotReadyCaption = "Warning";

// A built-in card-manager entry and the one model summary it hands on.
struct BuiltInEntry {
  hwid::CardManagerEntry entry;
  zx::ModelSummary summary;
};

inline constexpr int kBuiltInEntryCount = 4;
// The four entries, in the order they are tried; every field not named is zero.
const BuiltInEntry* BuiltInEntries();

// One summary per identified model, in the database's model order.
std::vector<zx::ModelSummary> BuildModelSummaries(const hwid::ModelDatabase& database);

// The entries the identification selected, in the database's entry order.
std::vector<hwid::CardManagerEntry> SelectedEntries(const hwid::ModelDatabase& database);

}  // namespace zantrix::app
