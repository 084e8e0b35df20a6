/*
 * Opens the program's settings file and, when that fails, tells the user in a message box and
 * returns null.
 */
#include "app/program_settings.h"

#include "settings/settings_store.h"
#include "ui/qt_prompts.h"

namespace zantrix::app {

namespace {
constexpr const char* kCaption = "Zantrix";
}  // namespace

zx::SettingsStorage* OpenProgramSettings(const util::XmlDocumentFactory& xml, platform::Prompts* prompts,
                                         QWidget* owner) {
  zx::SettingsStorage* settings = nullptr;
  if (settings::OpenSettingsFile(settings::kProgramSettingsFile, &settings, xml, prompts)) return settings;
  // With null prompts the failure goes unreported, and only the null result tells the caller.
  if (prompts) prompts->MessageBox(ui::PromptOwnerOf(owner), kXmlMissingText, kCaption, platform::kMbOk);
  return nullptr;
}

}  // namespace zantrix::app
