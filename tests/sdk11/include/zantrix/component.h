// The lifecycle and command slots that card managers, filters and plug-ins share, and the
// records they hand across.
#pragma once

#include "zantrix/unknown.h"

// Slots 3 to 14 of every component, in C.
#define ZX_COMPONENT_SLOTS(Self)                                                                        \
  ZxHResult(ZX_CALL* Prepare)(Self * self);         /* 3 */                                             \
  ZxHResult(ZX_CALL* Unprepare)(Self * self);       /* 4 */                                             \
  ZxHResult(ZX_CALL* Run)(Self * self);             /* 5 */                                             \
  ZxHResult(ZX_CALL* Halt)(Self * self);            /* 6 */                                             \
  ZxHResult(ZX_CALL* ApplySettings)(Self * self);   /* 7 */                                             \
  ZxHResult(ZX_CALL* RunTest)(Self * self);         /* 8 */                                             \
  ZxHResult(ZX_CALL* RestoreDefaults)(Self * self); /* 9 */                                             \
  int32_t(ZX_CALL* ShowView)(Self * self, ZxWindow mainWindow, ZxRect area, int32_t key1, int32_t key2, \
                             int32_t key3);                                   /* 10 */                  \
  int32_t(ZX_CALL* HideView)(Self * self);                                    /* 11 */                  \
  ZxHResult(ZX_CALL* Reserved12)(Self * self);                                /* 12 */                  \
  ZxHResult(ZX_CALL* OnCommand)(Self * self, int32_t subId, int32_t * state); /* 13 */                  \
  ZxHResult(ZX_CALL* OnTimer)(Self * self, int32_t value);                    /* 14 */

ZX_BEGIN_C
typedef struct ZxMediaDescriptor {
  int32_t mediaType;
  int32_t format;
} ZxMediaDescriptor;

typedef struct ZxModelSummary {
  int32_t DefModelID;
  int32_t CapAudioModelID;
} ZxModelSummary;

typedef struct ZxViewInfo {
  char caption[256];
} ZxViewInfo;

ZX_C_INTERFACE(ZxComponent);
struct ZxComponentVtbl {
  ZX_UNKNOWN_SLOTS(ZxComponent)
  ZX_COMPONENT_SLOTS(ZxComponent)
};

// The host calls slot 11 only.
ZX_C_INTERFACE(ZxWindowProvider);
struct ZxWindowProviderVtbl {
  ZX_UNKNOWN_SLOTS(ZxWindowProvider)
  ZxHResult(ZX_CALL* Unused3)(ZxWindowProvider* self);
  ZxHResult(ZX_CALL* Unused4)(ZxWindowProvider* self);
  ZxHResult(ZX_CALL* Unused5)(ZxWindowProvider* self);
  ZxHResult(ZX_CALL* Unused6)(ZxWindowProvider* self);
  ZxHResult(ZX_CALL* Unused7)(ZxWindowProvider* self);
  ZxHResult(ZX_CALL* Unused8)(ZxWindowProvider* self);
  ZxHResult(ZX_CALL* Unused9)(ZxWindowProvider* self);
  ZxHResult(ZX_CALL* Unused10)(ZxWindowProvider* self);
  ZxWindow(ZX_CALL* GetWindow)(ZxWindowProvider* self, int32_t key);  // 11
};

ZX_C_INTERFACE(ZxViewProvider);
struct ZxViewProviderVtbl {
  ZX_UNKNOWN_SLOTS(ZxViewProvider)
  int32_t(ZX_CALL* GetViewCount)(ZxViewProvider* self);                                               // 3
  ZxHResult(ZX_CALL* Reserved4)(ZxViewProvider* self);                                                // 4
  ZxHResult(ZX_CALL* Reserved5)(ZxViewProvider* self);                                                // 5
  ZxHResult(ZX_CALL* CreateView)(ZxViewProvider* self, int32_t index, ZxWindow parent, ZxRect area);  // 6
  ZxHResult(ZX_CALL* DestroyView)(ZxViewProvider* self, int32_t index);                               // 7
  ZxHResult(ZX_CALL* MovePanelView)(ZxViewProvider* self, int32_t index, ZxRect area);                // 8
  ZxHResult(ZX_CALL* GetViewInfo)(ZxViewProvider* self, int32_t index, ZxViewInfo* info);             // 9
  ZxHResult(ZX_CALL* ShowPanelView)(ZxViewProvider* self, int32_t index, int32_t show);               // 10
};
ZX_END_C

#define ZX_IID_COMPONENT_INIT                                                      \
  {                                                                                \
    0x02AD1585, 0xB94B, 0x4CE9, { 0xA6, 0x8E, 0x01, 0xBE, 0x7C, 0x2D, 0x77, 0x02 } \
  }
#define ZX_IID_VIEW_PROVIDER_INIT                                                  \
  {                                                                                \
    0x5B1717D9, 0x40F3, 0x4D0E, { 0x99, 0x97, 0x93, 0xAD, 0xB3, 0x99, 0x94, 0xB4 } \
  }

#ifndef __cplusplus
static const ZxGuid ZxIID_Component = ZX_IID_COMPONENT_INIT;
static const ZxGuid ZxIID_ViewProvider = ZX_IID_VIEW_PROVIDER_INIT;
#endif

#ifdef __cplusplus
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
  virtual int32_t ZX_CALL HideView() = 0;    // 11
  virtual HResult ZX_CALL Reserved12() = 0;  // 12
  // subId 0..3 names the button; *state is 1 when it is pressed in after the click and
  // may be changed by the component.
  virtual HResult ZX_CALL OnCommand(int32_t subId, int32_t* state) = 0;  // 13
  // Timer client: one tick of the timer started with this value.
  virtual HResult ZX_CALL OnTimer(int32_t value) = 0;  // 14

 protected:
  ~Component() = default;
};
inline constexpr Guid IID_Component = ZX_IID_COMPONENT_INIT;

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
  virtual int32_t ZX_CALL GetViewCount() = 0;                                         // 3
  virtual HResult ZX_CALL Reserved4() = 0;                                            // 4
  virtual HResult ZX_CALL Reserved5() = 0;                                            // 5
  virtual HResult ZX_CALL CreateView(int32_t index, ZxWindow parent, Rect area) = 0;  // 6
  virtual HResult ZX_CALL DestroyView(int32_t index) = 0;                             // 7
  virtual HResult ZX_CALL MovePanelView(int32_t index, Rect area) = 0;                // 8
  virtual HResult ZX_CALL GetViewInfo(int32_t index, ViewInfo* info) = 0;             // 9
  virtual HResult ZX_CALL ShowPanelView(int32_t index, int32_t show) = 0;             // 10

 protected:
  ~ViewProvider() = default;
};
inline constexpr Guid IID_ViewProvider = ZX_IID_VIEW_PROVIDER_INIT;

}  // namespace zx
#endif
