// The main window's tool tip texts, by tool id: tool 0 is the first tab of the tab control,
// the others are tool bar buttons (their command ids). The texts are the program's own.
#pragma once

#include <cstdint>

namespace zantrix::app {

// The size of the text buffer a tool tip request carries.
inline constexpr int kToolTipTextSize = 80;

// The text for a tool id, or null when the tool has none.
const char* ToolTipText(uint32_t toolId);

// Copies the tool's text into buffer (kToolTipTextSize bytes), cut to fit and terminated;
// a tool without a text leaves the buffer as it was. The request counts as handled either
// way, so this reports nothing.
void CopyToolTipText(uint32_t toolId, char* buffer);

}  // namespace zantrix::app
