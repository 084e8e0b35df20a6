// The lifecycle and command slots that card managers, filters and plug-ins share, and the
// records they hand across.
#pragma once

#include <cstdint>

#include "zantrix/unknown.h"

namespace zx {

// Owned by the card manager; the host reads the first two fields only and passes the
// pointer on to the filters, so it must stay valid while the card manager lives.
struct MediaDescriptor {
  int32_t mediaType;
  int32_t format;
};

// One per identified model, handed to a card manager's Init as an array of this stride.
struct ModelSummary {
  int32_t DefModelID;
  int32_t CapAudioModelID;
};

// Lent to ViewProvider::GetViewInfo; starts with the view's zero-terminated caption.
struct ViewInfo {
  char caption[256];
};

// Slots 10, 11 and 14 are what the host calls on a pointer an extension hands over as a
// view owner (AddTreeItem) or a timer client (StartTimer); the host calls them on no other
// pointer. Slot 12 is never called.
struct Component : Unknown {
  virtual HResult ZX_CALL Prepare() = 0;          // 3
  virtual HResult ZX_CALL Unprepare() = 0;        // 4
  virtual HResult ZX_CALL Run() = 0;              // 5
  virtual HResult ZX_CALL Halt() = 0;             // 6, on the page's worker thread
  virtual HResult ZX_CALL ApplySettings() = 0;    // 7
  virtual HResult ZX_CALL RunTest() = 0;          // 8
  virtual HResult ZX_CALL RestoreDefaults() = 0;  // 9
  // View owner: show the item's view inside area (main window client coordinates).
  // Zero refuses the selection.
  virtual int32_t ZX_CALL ShowView(ZxWindow mainWindow, Rect area, int32_t key1, int32_t key2,
                                   int32_t key3) = 0;  // 10
  // View owner: zero refuses to leave the item.
  virtual int32_t ZX_CALL HideView() = 0;  // 11
  virtual HResult ZX_CALL Reserved12() = 0;  // 12
  // subId 0..3 names the button; *state is 1 when it is pressed in after the click and
  // may be changed by the component.
  virtual HResult ZX_CALL OnCommand(int32_t subId, int32_t* state) = 0;  // 13
  // Timer client: one tick of the timer started with this value.
  virtual HResult ZX_CALL OnTimer(int32_t value) = 0;  // 14

 protected:
  ~Component() = default;
};
inline constexpr Guid IID_Component = {
    0x02AD1585, 0xB94B, 0x4CE9, {0xA6, 0x8E, 0x01, 0xBE, 0x7C, 0x2D, 0x77, 0x02}};

// The pointer handed to HostServices::ManageWindow: the host calls slot 11 only.
struct WindowProvider : Unknown {
  virtual HResult ZX_CALL Unused3() = 0;
  virtual HResult ZX_CALL Unused4() = 0;
  virtual HResult ZX_CALL Unused5() = 0;
  virtual HResult ZX_CALL Unused6() = 0;
  virtual HResult ZX_CALL Unused7() = 0;
  virtual HResult ZX_CALL Unused8() = 0;
  virtual HResult ZX_CALL Unused9() = 0;
  virtual HResult ZX_CALL Unused10() = 0;
  virtual ZxWindow ZX_CALL GetWindow(int32_t key) = 0;  // 11

 protected:
  ~WindowProvider() = default;
};

// Extra views a component offers to the main window's view window.
struct ViewProvider : Unknown {
  virtual int32_t ZX_CALL GetViewCount() = 0;                                       // 3
  virtual HResult ZX_CALL Reserved4() = 0;                                          // 4
  virtual HResult ZX_CALL Reserved5() = 0;                                          // 5
  virtual HResult ZX_CALL CreateView(int32_t index, ZxWindow parent, Rect area) = 0;  // 6
  virtual HResult ZX_CALL DestroyView(int32_t index) = 0;                           // 7
  virtual HResult ZX_CALL MovePanelView(int32_t index, Rect area) = 0;              // 8
  virtual HResult ZX_CALL GetViewInfo(int32_t index, ViewInfo* info) = 0;           // 9
  virtual HResult ZX_CALL ShowPanelView(int32_t index, int32_t show) = 0;           // 10

 protected:
  ~ViewProvider() = default;
};
inline constexpr Guid IID_ViewProvider = {
    0x5B1717D9, 0x40F3, 0x4D0E, {0x99, 0x97, 0x93, 0xAD, 0xB3, 0x99, 0x94, 0xB4}};

}  // namespace zx
