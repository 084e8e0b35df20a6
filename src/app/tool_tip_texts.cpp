/*
 * Maps tool ids to fixed tip texts, given out either as the literal itself or as a copy cut to the
 * request's buffer.
 */
#include "app/tool_tip_texts.h"

#include "util/text_cut.h"

namespace zantrix::app {

const char* ToolTipText(uint32_t toolId) {
  switch (toolId) {
    case 0: return "Home Tab:Select to show Zantrix global informations.";
    case 1002: return "Apply\nRestart the Device with the new settings.";
    case 1003: return "test";
    case 1004: return "Default\nMake the setting values defalut";
    case 1005: return "Record\n Record the streams.";
    case 1006: return "Close\nTerminate Zantrix Application.";
    case 1007: return "Cascade the Windows.";
    case 1008: return "Tile the Windows.";
    case 1009: return "Tile the Windows.";
    case 2746: return "Capture\nStart Device and Show the generated Data Stream with the filters.";
    default: return nullptr;
  }
}

void CopyToolTipText(uint32_t toolId, char* buffer) {
  // The longest text, the one for 2746, has 73 characters, so with its terminator it fits the 80
  // bytes uncut.
  if (const char* text = ToolTipText(toolId)) util::CopyCut(buffer, kToolTipTextSize, text);
}

}  // namespace zantrix::app
