// The two forms of an inspection: a report for people with aligned columns, and one JSON
// document with the same facts (its schema is in the README).
#pragma once

#include <string>

#include "inspect/inspection.h"

namespace zantrix::inspect {

// Stable names for the JSON form, e.g. "wrong-kind", "not-xml".
const char* OutcomeName(extensions::LoadOutcome outcome);
const char* SettingsStateName(settings::SettingsFileState state);
const char* ModelStatusName(hwid::ModelLoadStatus status);
// "1.1" for an SDK version major << 16 | minor.
std::string SdkVersionText(uint32_t version);

std::string FormatText(const Inspection& inspection);
std::string FormatJson(const Inspection& inspection);

}  // namespace zantrix::inspect
