// Opening "Zantrix.xml" at start, with the message box when no XML document can be made.
// The settings themselves are read and written by settings/program_settings.h.
#pragma once

#include "platform/prompts.h"
#include "settings/program_settings.h"
#include "util/xml_document.h"

class QWidget;

namespace zantrix::app {

inline constexpr const char* kXmlMissingText =
    "MSXML is not installed! \nAutomatic model identification and Load/Save Setting features will be "
    "disabled!!!\nPlease Install MSXML3 or Higher";

// Stage 6, settings half: opens "Zantrix.xml", or tells the user (a message box owned by
// owner) that no XML document can be made and returns null.
zx::SettingsStorage* OpenProgramSettings(const util::XmlDocumentFactory& xml, platform::Prompts* prompts,
                                         QWidget* owner);

}  // namespace zantrix::app
