// The slots of an extension's interface tables that the host calls. A module written in C fills
// its tables by hand, and a slot it leaves null would take the program down at the first call.
// The host looks at the slots it may call through a pointer when it is handed one, names each
// null slot once, and skips a call whose slot is null.
#pragma once

#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace zantrix::extensions {

// Slot numbers, as the SDK's headers number them (and abi.h pins them).
namespace slot {
inline constexpr int kQueryInterface = 0;
inline constexpr int kAddRef = 1;
inline constexpr int kRelease = 2;
// Component, and every interface built on it.
inline constexpr int kPrepare = 3;
inline constexpr int kUnprepare = 4;
inline constexpr int kRun = 5;
inline constexpr int kHalt = 6;
inline constexpr int kApplySettings = 7;
inline constexpr int kRunTest = 8;
inline constexpr int kRestoreDefaults = 9;
inline constexpr int kShowView = 10;
inline constexpr int kHideView = 11;
inline constexpr int kOnCommand = 13;
inline constexpr int kOnTimer = 14;
inline constexpr int kInit = 15;
// CardManager.
inline constexpr int kGetMedia = 16;
// Filter.
inline constexpr int kOnMediaValues = 16;
inline constexpr int kOnMediaEvent = 17;
inline constexpr int kOnMediaEvent2 = 18;
// PlugIn.
inline constexpr int kOnHostEvent = 17;
// ViewProvider.
inline constexpr int kGetViewCount = 3;
inline constexpr int kCreateView = 6;
inline constexpr int kDestroyView = 7;
inline constexpr int kMovePanelView = 8;
inline constexpr int kGetViewInfo = 9;
inline constexpr int kShowPanelView = 10;
// WindowProvider.
inline constexpr int kGetWindow = 11;
}  // namespace slot

// The ways an interface pointer reaches the host; each has the slots the host calls through it.
enum class Face {
  kCardManager,     // CreateInstance(IID_CardManager)
  kComponent,       // QueryInterface(IID_Component) of a card manager, filter or plug-in
  kFilter,          // CreateInstance(IID_Filter)
  kPlugIn,          // CreateInstance(IID_PlugIn); also the owner of its own tree item
  kViewProvider,    // QueryInterface(IID_ViewProvider) of a component
  kWindowProvider,  // ManageWindow's provider
  kViewOwner,       // AddTreeItem's owner, called back as a Component
  kTimerClient,     // StartTimer's client, called back as a Component
};

struct Slot {
  int index;
  const char* name;
};

// The table the interface pointer iface points at; null for a null pointer.
inline const void* TableOf(const void* iface) noexcept {
  const void* table = nullptr;
  if (iface) std::memcpy(&table, iface, sizeof table);
  return table;
}
// The function in slot index of that table; null when the pointer, its table or that slot is
// null. Reads two words and calls nothing.
inline const void* SlotAt(const void* iface, int index) noexcept {
  const auto* table = static_cast<const char*>(TableOf(iface));
  if (!table) return nullptr;
  const void* function = nullptr;
  std::memcpy(&function, table + static_cast<size_t>(index) * sizeof(void*), sizeof function);
  return function;
}
inline bool HasSlot(const void* iface, int index) noexcept { return SlotAt(iface, index) != nullptr; }

// "CardManager", "Component", ...: the interface whose table a pointer of face points at.
const char* InterfaceName(Face face);
// The slots the host may call through a pointer of face, in slot order.
std::span<const Slot> CalledSlots(Face face);
// Those of them that iface's table leaves null (every one when the object has no table); none
// for a null pointer.
std::vector<Slot> MissingSlots(const void* iface, Face face);
// "<module>: its <interface> table has no <slot> (slot <n>); that call is skipped".
std::string MissingSlotLine(const std::string& module, Face face, const Slot& missing);

}  // namespace zantrix::extensions
