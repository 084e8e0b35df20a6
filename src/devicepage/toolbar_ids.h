// Command ids of the buttons components put on their page's tool bar. The index of the
// component is folded into 16 slots, so components 16 and above share the ids of lower ones;
// the button's data value tells them apart.
#pragma once

#include <cstdint>

namespace zantrix::devicepage {

inline constexpr uint32_t kFirstComponentCommand = 4544;
inline constexpr uint32_t kLastComponentCommand = 4608;
// A ToolbarButton flag: only set the pressed state of the component's existing button.
inline constexpr int32_t kToolbarButtonSetPressed = 0x10000;

constexpr uint32_t ToolbarCommandId(int32_t componentIndex, int32_t subId) {
  return ((static_cast<uint32_t>(componentIndex) | 0x470u) << 2) | (static_cast<uint32_t>(subId) & 3u);
}
// The component index a command id names (0 to 15) and the button number within it.
constexpr int32_t CommandComponentIndex(uint32_t commandId) { return static_cast<int32_t>((commandId >> 2) & 15u); }
constexpr int32_t CommandSubId(uint32_t commandId) { return static_cast<int32_t>(commandId & 3u); }

}  // namespace zantrix::devicepage
