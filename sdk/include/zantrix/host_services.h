// What a device page offers the extensions on it: the page's tree, its tool bar, the program's
// timers and window list, and calls that carry values from the card manager to the filters
// and plug-ins. The results below are the whole contract of each slot.
//
// Any thread may call. A call from a thread other than the program's GUI thread is carried to
// the GUI thread and the caller waits for its result; what a slot calls back (OnMediaValues,
// ShowView, ...) runs on the GUI thread. From the page's end on (the program closes; also
// inside the extensions' final Release) every slot refuses, on every thread: it does nothing
// and answers 0, or E_FAIL for StartTimer and StopTimer; the page's log names the module of
// the first such call once.
#pragma once

#include "zantrix/component.h"

ZX_BEGIN_C
ZX_C_INTERFACE(ZxHostServices);
struct ZxHostServicesVtbl {
  // QueryInterface answers IID_Unknown and IID_HostServices (the same pointer, with a
  // reference), E_NOINTERFACE for anything else. The object has a count of its own: a Release
  // of a reference the caller never took is refused (it answers the count unchanged) and
  // noted in the page's log.
  ZX_UNKNOWN_SLOTS(ZxHostServices)
  // Reserved3, 7, 8, 18 and 19 do nothing and answer 0.
  int32_t(ZX_CALL* Reserved3)(ZxHostServices* self);  // 3
  // Each filter gets OnMediaValues(count, values, arg): count is its number of inputs and
  // values[k] is perMedia[j] for the media output j that feeds its input k, so perMedia holds
  // one value per media output of the card manager. ignored is not read. The filters are
  // called in creation order. Answers 1, also when perMedia is null or the page has no filter
  // (nothing is called then).
  int32_t(ZX_CALL* ForwardToFilters)(ZxHostServices* self, int32_t ignored, const int32_t* perMedia,
                                     int32_t arg);  // 4
  // Every filter that output mediaIndex feeds gets OnMediaEvent(input, a, b, c), input being
  // the number of that output among its inputs. Answers 1; an index that names no output of
  // the card manager calls nothing.
  int32_t(ZX_CALL* ForwardMediaEvent)(ZxHostServices* self, int32_t mediaIndex, int32_t a, int32_t b,
                                      int32_t c);  // 5
  // The same with OnMediaEvent2. Answers 0.
  int32_t(ZX_CALL* ForwardMediaEvent2)(ZxHostServices* self, int32_t mediaIndex, int32_t a, int32_t b,
                                       int32_t c);    // 6
  int32_t(ZX_CALL* Reserved7)(ZxHostServices* self);  // 7
  int32_t(ZX_CALL* Reserved8)(ZxHostServices* self);  // 8
  // Adds an item as the last child of the insertion point (the root at first; see
  // EnterTreeItem and MoveInsertionPoint) and makes it the last inserted item. text is UTF-8
  // (null: empty). image is the number of a picture of the program's 16 x 16 strip, 0 to 31:
  // 5 folder, 20 chip, 22 clapperboard, 24 check mark, 25 cross, 26 circular arrow, 27
  // cascaded windows, 28 two stacked windows, 29 grid; the other numbers of the strip draw
  // nothing, and one outside it gives the item no icon. owner and the three keys name the
  // item in the other calls: give each item values of its own. A non-null owner is called
  // back as a Component, ShowView and HideView (slots 10 and 11), when the item is selected
  // and left; it is not referenced. The items a plug-in adds in its Init go below
  // "Plug-Ins" unless it moves the insertion point. Answers 1; 0 when the page has no tree
  // or no room for the item.
  int32_t(ZX_CALL* AddTreeItem)(ZxHostServices* self, void* owner, int32_t image, const char* text, int32_t key1,
                                int32_t key2, int32_t key3);  // 9
  // AddTreeItem with the text formatted printf-style on the calling thread into 128 bytes:
  // a longer text is cut after its 127th byte.
  int32_t(ZX_CDECL* AddTreeItemFormat)(ZxHostServices* self, void* owner, int32_t image, int32_t key1, int32_t key2,
                                       int32_t key3, const char* format, ...);  // 10
  // select nonzero selects the item (while the page is shown, the owners' HideView and
  // ShowView are called, and either may refuse the change); zero scrolls it to the top of the
  // tree without selecting it. Answers 1; 0 when no item has those four values.
  int32_t(ZX_CALL* SelectTreeItem)(ZxHostServices* self, void* owner, int32_t select, int32_t key1, int32_t key2,
                                   int32_t key3);  // 11
  // The item becomes the insertion point: the next items go below it. Answers 1; 0 when no
  // item has those values.
  int32_t(ZX_CALL* EnterTreeItem)(ZxHostServices* self, void* owner, int32_t key1, int32_t key2,
                                  int32_t key3);  // 12
  // Deletes the item and every item below it, whoever owns them; a selection in it leaves
  // first (the owners are told). The insertion point then goes to the parent of the item it
  // was at (at the root it stays), or to the deleted item's parent when that parent went
  // with it; a deleted last inserted item is forgotten. Answers 1; 0 when no item has those
  // values.
  int32_t(ZX_CALL* DeleteTreeItem)(ZxHostServices* self, void* owner, int32_t key1, int32_t key2,
                                   int32_t key3);  // 13
  // Deletes every item of owner, each with the items below it; a selection in them leaves
  // first. An insertion point among them goes to the parent of the deleted item it was in.
  // Answers 1, also when there is none.
  int32_t(ZX_CALL* DeleteOwnerItems)(ZxHostServices* self, void* owner);  // 14
  // up nonzero: the insertion point goes to its parent (at the root it stays); zero: it goes
  // to the last inserted item (the root when there is none). Answers 0.
  int32_t(ZX_CALL* MoveInsertionPoint)(ZxHostServices* self, int32_t up);  // 15
  // The main window's list of windows, 64 pairs (provider, key), the first of them the main
  // window itself (null, 0). operation 1 appends the pair (a full list takes no more), 2
  // removes the first equal one but the main window's, 4 with arg 1 raises the window of the
  // first equal pair
  // without activating it: provider's GetWindow(key) (slot 11 of a WindowProvider) names it,
  // as a native window id; any other operation does nothing. provider is not referenced:
  // remove its pairs before it goes. Answers 0.
  int32_t(ZX_CALL* ManageWindow)(ZxHostServices* self, void* provider, int32_t key, int32_t operation,
                                 int32_t arg);  // 16
  // A button on the page's tool bar for component, which must be the caller's own Component
  // pointer as its QueryInterface answers it (a plug-in's is known once its Init has
  // returned); for any other pointer nothing happens. flags & 3 numbers the button (OnCommand
  // gets it as subId). With flags & 0x10000 only the pressed state of that existing button is
  // set, from pressed & 0xFFFF; otherwise a button is added at the sixth place of the bar
  // (at its end while it has fewer than six): image as for AddTreeItem, text beside it (null
  // or empty: the image alone), checkStyle nonzero makes a click toggle it, pressed nonzero
  // shows it pressed at first. Buttons past the window's right edge are in the menu of the
  // bar's last button. Answers 0.
  int32_t(ZX_CALL* ToolbarButton)(ZxHostServices* self, ZxComponent* component, int32_t flags, int32_t image,
                                  const char* text, int32_t checkStyle,
                                  int32_t pressed);    // 17
  int32_t(ZX_CALL* Reserved18)(ZxHostServices* self);  // 18
  int32_t(ZX_CALL* Reserved19)(ZxHostServices* self);  // 19
  // Starts one of the program's 32 timers: client is called back as a Component,
  // OnTimer(value) (slot 14), on the GUI thread, milliseconds after the start and then that
  // long after each tick has returned. milliseconds is read as unsigned: 0 to 9 tick every
  // 10 ms, -1 every 24.8 days. client is held with AddRef until the timer stops. The same
  // (client, value) may run twice. S_OK; E_FAIL for a null client or when all 32 run.
  ZxHResult(ZX_CALL* StartTimer)(ZxHostServices* self, void* client, int32_t value,
                                 int32_t milliseconds);  // 20
  // Stops the first timer started with (client, value) and releases client. S_OK; E_FAIL
  // when none runs so.
  ZxHResult(ZX_CALL* StopTimer)(ZxHostServices* self, void* client, int32_t value);  // 21
  // Every plug-in of the page gets OnHostEvent(a, b, c, d, e), in creation order. Answers 0.
  int32_t(ZX_CALL* ForwardToPlugIns)(ZxHostServices* self, int32_t a, int32_t b, int32_t c, int32_t d,
                                     int32_t e);  // 22
};
ZX_END_C

#define ZX_IID_HOST_SERVICES_INIT                                                  \
  {                                                                                \
    0x43E021BF, 0xEC04, 0x4CFD, { 0xAA, 0xE1, 0x17, 0x5E, 0x60, 0x49, 0xFB, 0x4C } \
  }
#ifndef __cplusplus
static const ZxGuid ZxIID_HostServices = ZX_IID_HOST_SERVICES_INIT;
#endif

#ifdef __cplusplus
namespace zx {

// Each slot as ZxHostServicesVtbl above documents it.
struct HostServices : Unknown {
  virtual int32_t ZX_CALL Reserved3() = 0;  // 3
  virtual int32_t ZX_CALL ForwardToFilters(int32_t ignored, const int32_t* perMedia,
                                           int32_t arg) = 0;  // 4
  virtual int32_t ZX_CALL ForwardMediaEvent(int32_t mediaIndex, int32_t a, int32_t b,
                                            int32_t c) = 0;  // 5
  virtual int32_t ZX_CALL ForwardMediaEvent2(int32_t mediaIndex, int32_t a, int32_t b,
                                             int32_t c) = 0;  // 6
  virtual int32_t ZX_CALL Reserved7() = 0;                    // 7
  virtual int32_t ZX_CALL Reserved8() = 0;                    // 8
  virtual int32_t ZX_CALL AddTreeItem(void* owner, int32_t image, const char* text, int32_t key1, int32_t key2,
                                      int32_t key3) = 0;  // 9
  virtual int32_t ZX_CDECL AddTreeItemFormat(void* owner, int32_t image, int32_t key1, int32_t key2, int32_t key3,
                                             const char* format,
                                             ...) = 0;  // 10
  virtual int32_t ZX_CALL SelectTreeItem(void* owner, int32_t select, int32_t key1, int32_t key2,
                                         int32_t key3) = 0;  // 11
  virtual int32_t ZX_CALL EnterTreeItem(void* owner, int32_t key1, int32_t key2,
                                        int32_t key3) = 0;  // 12
  virtual int32_t ZX_CALL DeleteTreeItem(void* owner, int32_t key1, int32_t key2,
                                         int32_t key3) = 0;    // 13
  virtual int32_t ZX_CALL DeleteOwnerItems(void* owner) = 0;   // 14
  virtual int32_t ZX_CALL MoveInsertionPoint(int32_t up) = 0;  // 15
  virtual int32_t ZX_CALL ManageWindow(void* provider, int32_t key, int32_t operation,
                                       int32_t arg) = 0;  // 16
  virtual int32_t ZX_CALL ToolbarButton(Component* component, int32_t flags, int32_t image, const char* text,
                                        int32_t checkStyle,
                                        int32_t pressed) = 0;                                 // 17
  virtual int32_t ZX_CALL Reserved18() = 0;                                                   // 18
  virtual int32_t ZX_CALL Reserved19() = 0;                                                   // 19
  virtual HResult ZX_CALL StartTimer(void* client, int32_t value, int32_t milliseconds) = 0;  // 20
  virtual HResult ZX_CALL StopTimer(void* client, int32_t value) = 0;                         // 21
  virtual int32_t ZX_CALL ForwardToPlugIns(int32_t a, int32_t b, int32_t c, int32_t d,
                                           int32_t e) = 0;  // 22

 protected:
  ~HostServices() = default;
};
inline constexpr Guid IID_HostServices = ZX_IID_HOST_SERVICES_INIT;

}  // namespace zx
#endif
