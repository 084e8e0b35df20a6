// The program's own five settings in "Zantrix.xml": the two model settings read at start,
// and the log folder, switch and levels read at start and written back at exit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zx {
struct SettingsStorage;
}
namespace zantrix::logging {
class LogState;
}

namespace zantrix::settings {

// A relative name: the file lies in the current directory.
inline constexpr const char* kProgramSettingsFile = "Zantrix.xml";
inline constexpr const char* kDefaultModelDataFile = "ModelsNew.xml";
inline constexpr int32_t kDefaultApiVersion = 5;
inline constexpr int32_t kDefaultLogEnable = 1;
inline constexpr int32_t kDefaultLogLevel = 7;
inline constexpr size_t kSettingTextSize = 260;

// Stage 5: the model settings' defaults; the models are not ready.
void PrepareModelSettings(char (&modelDataFileName)[kSettingTextSize], int32_t& apiVersion, bool& modelsReady);

// Stage 6, settings half: the model settings from the open file; missing ones keep their
// defaults. The text is bounded by its buffer whatever the file holds.
void ReadModelSettings(zx::SettingsStorage* settings, char (&modelDataFileName)[kSettingTextSize], int32_t& apiVersion);

// "<home>/Zantrix_Log"; without a home folder "Zantrix_Log" in the current directory.
std::string DefaultLogFolder(const std::string& homeFolder);

// Stage 11: with an open file, the log state gets its defaults, then what the file holds,
// and the log folder is created (one level; an existing folder or a failure is ignored).
// A folder in the file that would have to be cut to fit is not used: the default stands in.
// Without one the log state stays empty and 0, so nothing is logged.
void ReadLogSettings(zx::SettingsStorage* settings, logging::LogState& state, const std::string& defaultFolder);

// The five settings as a start would read them from an open file, each with whether the file
// gives it (missing ones keep their defaults), and nothing changed on disk: the log folder is
// not created. Without a file every value is its default.
struct ProgramSettingValues {
  std::string modelDataFileName = kDefaultModelDataFile;
  int32_t apiVersion = kDefaultApiVersion;
  std::string logFolder;
  int32_t logEnable = kDefaultLogEnable;
  int32_t logLevel = kDefaultLogLevel;
  bool modelDataFileNameInFile = false;
  bool apiVersionInFile = false;
  bool logFolderInFile = false;
  bool logFolderTooLong = false;  // the file's folder does not fit: the default stands in
  bool logEnableInFile = false;
  bool logLevelInFile = false;
};
ProgramSettingValues ReadProgramSettingValues(zx::SettingsStorage* settings, const std::string& defaultFolder);

// Destroy stage 9: writes the three log settings back and releases the store, which saves
// the file. Without an open file nothing is written. settings is null afterwards. A folder
// in the file that ReadLogSettings could not use is not replaced by the default
// (defaultFolder, as given to ReadLogSettings) that stood in for it.
void SaveProgramSettings(zx::SettingsStorage*& settings, const logging::LogState& state,
                         const std::string& defaultFolder);

}  // namespace zantrix::settings
