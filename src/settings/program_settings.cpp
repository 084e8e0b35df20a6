#include "settings/program_settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "logging/log_state.h"
#include "settings/settings_store.h"
#include "util/text_cut.h"
#include "zantrix/settings_storage.h"

namespace zantrix::settings {

namespace {

constexpr const char* kModelDataFileName = "ModelDataFileName";
constexpr const char* kApiVersion = "APIVersion";
constexpr const char* kLogFolder = "LogFolder";
constexpr const char* kLogEnable = "LogEnable";
constexpr const char* kLogLevel = "LogLevel";

// The host reads into fixed buffers; a file may hold longer texts than they do.
void ReadText(zx::SettingsStorage* settings, const char* name, char (&buffer)[kSettingTextSize]) {
  GetValueBounded(settings, name, nullptr, nullptr, buffer, sizeof buffer);
  // A value of another type in the file may fill the buffer without a terminating zero.
  buffer[sizeof buffer - 1] = '\0';
}
void ReadInteger(zx::SettingsStorage* settings, const char* name, int32_t& value) {
  GetValueBounded(settings, name, nullptr, nullptr, &value, sizeof value);
}

// The log folder's starting value: the default, unless it does not fit (a cut folder would
// name another place), then empty.
void StartFolder(const std::string& defaultFolder, char (&folder)[kSettingTextSize]) {
  std::memset(folder, 0, sizeof folder);
  if (defaultFolder.size() < sizeof folder) std::memcpy(folder, defaultFolder.c_str(), defaultFolder.size() + 1);
}

// Reads "LogFolder" over folder when the program can use the file's value as it stands: a
// text that fits the buffer, or a value of another type read as the store reads it that
// leaves a terminated text. false, folder untouched, when the value would have to be cut.
bool ReadFolder(zx::SettingsStorage* settings, char (&folder)[kSettingTextSize]) {
  int32_t type = 0;
  if (settings->GetValue(kLogFolder, &type, nullptr, nullptr) != zx::S_OK) return true;
  if (type == zx::kSettingText) {
    std::string text;
    if (GetText(settings, kLogFolder, &text) != zx::S_OK) return true;  // no "Data"
    if (text.size() >= sizeof folder) return false;
    std::memcpy(folder, text.c_str(), text.size() + 1);
    return true;
  }
  char value[kSettingTextSize];
  std::memcpy(value, folder, sizeof value);
  GetValueBounded(settings, kLogFolder, nullptr, nullptr, value, sizeof value);
  if (!std::memchr(value, '\0', sizeof value)) return false;
  std::memcpy(folder, value, sizeof value);
  return true;
}

}  // namespace

void PrepareModelSettings(char (&modelDataFileName)[kSettingTextSize], int32_t& apiVersion, bool& modelsReady) {
  util::CopyCut(modelDataFileName, sizeof modelDataFileName, kDefaultModelDataFile);
  apiVersion = kDefaultApiVersion;
  modelsReady = false;
}

void ReadModelSettings(zx::SettingsStorage* settings, char (&modelDataFileName)[kSettingTextSize],
                       int32_t& apiVersion) {
  if (!settings) return;
  ReadText(settings, kModelDataFileName, modelDataFileName);
  ReadInteger(settings, kApiVersion, apiVersion);
}

std::string DefaultLogFolder(const std::string& homeFolder) {
  if (homeFolder.empty()) return "Zantrix_Log";  // beside the program's current directory
  std::string folder = homeFolder;
  if (folder.back() != '/') folder += '/';
  return folder + "Zantrix_Log";
}

namespace {

// Stage 11's reads: the defaults, then what the file holds. false when the file's folder
// does not fit and the default stood in for it.
bool ReadLogValues(zx::SettingsStorage* settings, const std::string& defaultFolder, char (&folder)[kSettingTextSize],
                   int32_t& enable, int32_t& level) {
  StartFolder(defaultFolder, folder);
  enable = kDefaultLogEnable;
  level = kDefaultLogLevel;
  // A folder that does not fit is not cut; the default stands in for it.
  bool fits = ReadFolder(settings, folder);
  ReadInteger(settings, kLogEnable, enable);
  ReadInteger(settings, kLogLevel, level);
  return fits;
}

bool InFile(zx::SettingsStorage* settings, const char* name) {
  return settings && settings->GetValue(name, nullptr, nullptr, nullptr) == zx::S_OK;
}

}  // namespace

ProgramSettingValues ReadProgramSettingValues(zx::SettingsStorage* settings, const std::string& defaultFolder) {
  ProgramSettingValues values;
  char file[kSettingTextSize];
  bool ready = false;
  PrepareModelSettings(file, values.apiVersion, ready);
  char folder[kSettingTextSize];
  StartFolder(defaultFolder, folder);
  if (settings) {
    ReadModelSettings(settings, file, values.apiVersion);
    values.logFolderTooLong = !ReadLogValues(settings, defaultFolder, folder, values.logEnable, values.logLevel);
  }
  values.modelDataFileName = file;
  values.logFolder = folder;
  values.modelDataFileNameInFile = InFile(settings, kModelDataFileName);
  values.apiVersionInFile = InFile(settings, kApiVersion);
  values.logFolderInFile = InFile(settings, kLogFolder);
  values.logEnableInFile = InFile(settings, kLogEnable);
  values.logLevelInFile = InFile(settings, kLogLevel);
  return values;
}

void ReadLogSettings(zx::SettingsStorage* settings, logging::LogState& state, const std::string& defaultFolder) {
  if (!settings) return;
  char folder[kSettingTextSize];
  int32_t enable = 0;
  int32_t level = 0;
  (void)ReadLogValues(settings, defaultFolder, folder, enable, level);
  state.SetFolder(folder);
  state.enable = enable;
  state.level = level;
  // One level only: a missing parent is not made.
  (void)mkdir(folder, 0777);
}

void SaveProgramSettings(zx::SettingsStorage*& settings, const logging::LogState& state,
                         const std::string& defaultFolder) {
  if (!settings) return;
  std::string folder = state.Folder();
  int32_t enable = state.enable;
  int32_t level = state.level;
  // A folder in the file that the program could not use stays as the user wrote it, unless
  // another one was chosen since: what stood in for it is not written over it.
  char inPlace[kSettingTextSize];
  StartFolder(defaultFolder, inPlace);
  char probe[kSettingTextSize];
  std::memcpy(probe, inPlace, sizeof probe);
  bool keepFileFolder = !ReadFolder(settings, probe) && folder == inPlace;
  if (!keepFileFolder) settings->SetValue(kLogFolder, zx::kSettingText, 0, folder.c_str());
  settings->SetValue(kLogEnable, zx::kSettingInteger, 0, &enable);
  settings->SetValue(kLogLevel, zx::kSettingInteger, 0, &level);
  settings->Release();
  settings = nullptr;
}

}  // namespace zantrix::settings
