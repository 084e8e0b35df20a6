/*
 * Keeps a list of table slots to check for each way an interface pointer reaches the host, finds
 * the null ones and puts them into words. A caller passes the pointer and its Face to
 * MissingSlots, which walks the list from CalledSlots and tests each index without calling into
 * the module. Each Slot it returns can go to MissingSlotLine with the same Face. A slot number
 * means something only together with its Face: 16 is GetMedia for a card manager but OnMediaValues
 * for a filter.
 */
#include "extensions/interface_slots.h"

namespace zantrix::extensions {
namespace {

using namespace slot;

constexpr Slot kCardManagerSlots[] = {
    {kQueryInterface, "QueryInterface"}, {kRelease, "Release"}, {kInit, "Init"}, {kGetMedia, "GetMedia"}};
// What the page calls on every component; ShowView, HideView and OnTimer only on the pointers
// handed over as a view owner or a timer client.
constexpr Slot kComponentSlots[] = {{kQueryInterface, "QueryInterface"},
                                    {kRelease, "Release"},
                                    {kPrepare, "Prepare"},
                                    {kUnprepare, "Unprepare"},
                                    {kRun, "Run"},
                                    {kHalt, "Halt"},
                                    {kApplySettings, "ApplySettings"},
                                    {kRunTest, "RunTest"},
                                    {kRestoreDefaults, "RestoreDefaults"},
                                    {kOnCommand, "OnCommand"}};
// The highest index decides how far a check reads: 18 here, so a filter's table must hold at least
// 19 pointers.
constexpr Slot kFilterSlots[] = {
    {kQueryInterface, "QueryInterface"}, {kRelease, "Release"},           {kInit, "Init"},
    {kOnMediaValues, "OnMediaValues"},   {kOnMediaEvent, "OnMediaEvent"}, {kOnMediaEvent2, "OnMediaEvent2"}};
constexpr Slot kPlugInSlots[] = {{kQueryInterface, "QueryInterface"},
                                 {kRelease, "Release"},
                                 {kShowView, "ShowView"},
                                 {kHideView, "HideView"},
                                 {kInit, "Init"},
                                 {kOnHostEvent, "OnHostEvent"}};
// Slots 4 and 5 are not listed, so a null there goes unreported.
constexpr Slot kViewProviderSlots[] = {{kRelease, "Release"},
                                       {kGetViewCount, "GetViewCount"},
                                       {kCreateView, "CreateView"},
                                       {kDestroyView, "DestroyView"},
                                       {kMovePanelView, "MovePanelView"},
                                       {kGetViewInfo, "GetViewInfo"},
                                       {kShowPanelView, "ShowPanelView"}};
constexpr Slot kWindowProviderSlots[] = {{kGetWindow, "GetWindow"}};
constexpr Slot kViewOwnerSlots[] = {{kShowView, "ShowView"}, {kHideView, "HideView"}};
constexpr Slot kTimerClientSlots[] = {{kAddRef, "AddRef"}, {kRelease, "Release"}, {kOnTimer, "OnTimer"}};

}  // namespace

const char* InterfaceName(Face face) {
  switch (face) {
    case Face::kCardManager: return "CardManager";
    case Face::kComponent: return "Component";
    case Face::kFilter: return "Filter";
    case Face::kPlugIn: return "PlugIn";
    case Face::kViewProvider: return "ViewProvider";
    case Face::kWindowProvider: return "WindowProvider";
    case Face::kViewOwner: return "Component";
    case Face::kTimerClient: return "Component";
  }
  // Reached only by a value that is no enumerator. Without a default label, a compiler that checks
  // enum switches can point out a Face added without a case.
  return "";
}

// The span views a constant array of static storage, so it stays valid after the return.
std::span<const Slot> CalledSlots(Face face) {
  switch (face) {
    case Face::kCardManager: return kCardManagerSlots;
    case Face::kComponent: return kComponentSlots;
    case Face::kFilter: return kFilterSlots;
    case Face::kPlugIn: return kPlugInSlots;
    case Face::kViewProvider: return kViewProviderSlots;
    case Face::kWindowProvider: return kWindowProviderSlots;
    case Face::kViewOwner: return kViewOwnerSlots;
    case Face::kTimerClient: return kTimerClientSlots;
  }
  return {};
}

std::vector<Slot> MissingSlots(const void* iface, Face face) {
  std::vector<Slot> missing;
  // HasSlot is false for a null pointer too, so without this test every slot would be listed as
  // missing.
  if (!iface) return missing;
  for (const Slot& s : CalledSlots(face))
    if (!HasSlot(iface, s.index)) missing.push_back(s);
  return missing;
}

// For module "foo.dll", Face::kTimerClient and slot 14 this gives "foo.dll: its Component table
// has no OnTimer (slot 14); that call is skipped". It only builds the text; skipping the call is
// up to the caller.
std::string MissingSlotLine(const std::string& module, Face face, const Slot& missing) {
  return module + ": its " + InterfaceName(face) + " table has no " + missing.name + " (slot " +
         std::to_string(missing.index) + "); that call is skipped";
}

}  // namespace zantrix::extensions
