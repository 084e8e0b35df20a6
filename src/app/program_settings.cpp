#include "app/program_settings.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "logging/log_state.h"
#include "ui/qt_prompts.h"
#include "settings/setting_codec.h"
#include "settings/settings_store.h"
#include "zantrix/settings_storage.h"

namespace zantrix::app {

namespace {

constexpr const char* kModelDataFileName = "ModelDataFileName";
constexpr const char* kApiVersion = "APIVersion";
constexpr const char* kLogFolder = "LogFolder";
constexpr const char* kLogEnable = "LogEnable";
constexpr const char* kLogLevel = "LogLevel";
constexpr const char* kCaption = "Zantrix";

// The host reads into fixed buffers; a file may hold longer texts than they do.
void ReadText(zx::SettingsStorage* settings, const char* name, char (&buffer)[kSettingTextSize]) {
  settings::GetValueBounded(settings, name, nullptr, nullptr, buffer, sizeof buffer);
  // A value of another type in the file may fill the buffer without a terminating zero.
  buffer[sizeof buffer - 1] = '\0';
}
void ReadInteger(zx::SettingsStorage* settings, const char* name, int32_t& value) {
  settings::GetValueBounded(settings, name, nullptr, nullptr, &value, sizeof value);
}

}  // namespace

void PrepareModelSettings(char (&modelDataFileName)[kSettingTextSize], int32_t& apiVersion, bool& modelsReady) {
  settings::CopyTextCut(modelDataFileName, sizeof modelDataFileName, kDefaultModelDataFile);
  apiVersion = kDefaultApiVersion;
  modelsReady = false;
}

zx::SettingsStorage* OpenProgramSettings(const util::XmlDocumentFactory& xml, platform::Prompts* prompts,
                                         QWidget* owner) {
  zx::SettingsStorage* settings = nullptr;
  if (settings::OpenSettingsFile(kProgramSettingsFile, &settings, xml, prompts)) return settings;
  if (prompts) prompts->MessageBox(ui::PromptOwnerOf(owner), kXmlMissingText, kCaption, platform::kMbOk);
  return nullptr;
}

void ReadModelSettings(zx::SettingsStorage* settings, char (&modelDataFileName)[kSettingTextSize],
                       int32_t& apiVersion) {
  if (!settings) return;
  ReadText(settings, kModelDataFileName, modelDataFileName);
  ReadInteger(settings, kApiVersion, apiVersion);
}

std::string DefaultLogFolder() {
  std::string home;
  if (const char* h = std::getenv("HOME"); h && *h) {
    home = h;
  } else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) {
    home = pw->pw_dir;
  }
  if (home.empty()) return "Zantrix_Log";  // beside the program's current directory
  if (home.back() != '/') home += '/';
  return home + "Zantrix_Log";
}

void ReadLogSettings(zx::SettingsStorage* settings, logging::LogState& state, const std::string& defaultFolder) {
  if (!settings) return;
  // A default that does not fit is not cut: a cut folder would name another place.
  char folder[kSettingTextSize] = {};
  if (defaultFolder.size() < sizeof folder) settings::CopyTextCut(folder, sizeof folder, defaultFolder.c_str());
  int32_t enable = kDefaultLogEnable;
  int32_t level = kDefaultLogLevel;
  ReadText(settings, kLogFolder, folder);
  ReadInteger(settings, kLogEnable, enable);
  ReadInteger(settings, kLogLevel, level);
  state.SetFolder(folder);
  state.enable = enable;
  state.level = level;
  // One level only: a missing parent is not made.
  (void)mkdir(folder, 0777);
}

void SaveProgramSettings(zx::SettingsStorage*& settings, const logging::LogState& state) {
  if (!settings) return;
  std::string folder = state.Folder();
  int32_t enable = state.enable;
  int32_t level = state.level;
  settings->SetValue(kLogFolder, zx::kSettingText, 0, folder.c_str());
  settings->SetValue(kLogEnable, zx::kSettingInteger, 0, &enable);
  settings->SetValue(kLogLevel, zx::kSettingInteger, 0, &level);
  settings->Release();
  settings = nullptr;
}

}  // namespace zantrix::app
