/*
 * Gives enum values and SDK versions the fixed wording that the reports print. The words are part
 * of the JSON output, so changing one changes what its readers see, while a new enumerator needs a
 * new word here. The switches have no default case, which lets a compiler warn about an enumerator
 * left out, and a value that matches no case falls through to "unknown".
 */
#include "inspect/report.h"

namespace zantrix::inspect {

// The two halves are printed as separate whole numbers and not as a decimal fraction: 0x00010001
// gives "1.1" and 0x0001000A gives "1.10".
std::string SdkVersionText(uint32_t version) {
  return std::to_string(version >> 16) + "." + std::to_string(version & 0xFFFF);
}

const char* OutcomeName(extensions::LoadOutcome outcome) {
  using extensions::LoadOutcome;
  switch (outcome) {
    case LoadOutcome::kAccepted: return "accepted";
    case LoadOutcome::kUnreadable: return "unreadable";
    case LoadOutcome::kNotSharedObject: return "not-shared-object";
    case LoadOutcome::kWrongMachine: return "wrong-machine";
    case LoadOutcome::kCutShort: return "cut-short";
    case LoadOutcome::kLoaderError: return "loader-error";
    case LoadOutcome::kNoMemory: return "no-memory";
    case LoadOutcome::kNoInfoExport: return "no-info-export";
    case LoadOutcome::kRefused: return "refused";
    case LoadOutcome::kWrongKind: return "wrong-kind";
    case LoadOutcome::kTableFull: return "table-full";
    case LoadOutcome::kThrew: return "threw";
    case LoadOutcome::kSkippedNotMatching: return "not-matching";
    case LoadOutcome::kSkippedNameTooLong: return "name-too-long";
    case LoadOutcome::kSkippedNotRegular: return "not-regular";
    case LoadOutcome::kSkippedHidden: return "hidden";
    case LoadOutcome::kSkippedFolder: return "folder";
    case LoadOutcome::kSkippedCompressed: return "compressed";
    // Not every word follows its enumerator, so the words cannot be derived from the names.
    case LoadOutcome::kSkippedAfterStop: return "left-out-after-stop";
  }
  return "unknown";
}

const char* SettingsStateName(settings::SettingsFileState state) {
  using settings::SettingsFileState;
  switch (state) {
    case SettingsFileState::kFound: return "found";
    case SettingsFileState::kMissing: return "missing";
    case SettingsFileState::kBroken: return "broken";
    case SettingsFileState::kUnkeptText: return "unkept-text";
    case SettingsFileState::kNotAFile: return "not-a-file";
    case SettingsFileState::kUnreadable: return "unreadable";
  }
  return "unknown";
}

const char* ModelStatusName(hwid::ModelLoadStatus status) {
  using hwid::ModelLoadStatus;
  switch (status) {
    // The state before any load, worded so that it does not read as a failed one.
    case ModelLoadStatus::kNotLoaded: return "not-tried";
    case ModelLoadStatus::kLoaded: return "loaded";
    case ModelLoadStatus::kNoXmlLibrary: return "no-xml-library";
    case ModelLoadStatus::kMissing: return "missing";
    // The same word as for a settings file that is no regular file, so both sections of the JSON
    // form speak alike.
    case ModelLoadStatus::kNotRegularFile: return "not-a-file";
    case ModelLoadStatus::kUnreadable: return "unreadable";
    case ModelLoadStatus::kNotXml: return "not-xml";
    case ModelLoadStatus::kNoSections: return "no-sections";
    case ModelLoadStatus::kNoMemory: return "no-memory";
  }
  return "unknown";
}

}  // namespace zantrix::inspect
