// What a device page offers the extensions on it. Results are as each slot documents.
#pragma once

#include "zantrix/component.h"

ZX_BEGIN_C
ZX_C_INTERFACE(ZxHostServices);
struct ZxHostServicesVtbl {
  ZX_UNKNOWN_SLOTS(ZxHostServices)
  int32_t(ZX_CALL* Reserved3)(ZxHostServices* self);  // 3
  int32_t(ZX_CALL* ForwardToFilters)(ZxHostServices* self, int32_t ignored, const int32_t* perMedia,
                                     int32_t arg);  // 4
  int32_t(ZX_CALL* ForwardMediaEvent)(ZxHostServices* self, int32_t mediaIndex, int32_t a, int32_t b,
                                      int32_t c);  // 5
  int32_t(ZX_CALL* ForwardMediaEvent2)(ZxHostServices* self, int32_t mediaIndex, int32_t a, int32_t b,
                                       int32_t c);    // 6
  int32_t(ZX_CALL* Reserved7)(ZxHostServices* self);  // 7
  int32_t(ZX_CALL* Reserved8)(ZxHostServices* self);  // 8
  int32_t(ZX_CALL* AddTreeItem)(ZxHostServices* self, void* owner, int32_t image, const char* text, int32_t key1,
                                int32_t key2, int32_t key3);  // 9
  int32_t(ZX_CDECL* AddTreeItemFormat)(ZxHostServices* self, void* owner, int32_t image, int32_t key1, int32_t key2,
                                       int32_t key3, const char* format, ...);  // 10
  int32_t(ZX_CALL* SelectTreeItem)(ZxHostServices* self, void* owner, int32_t select, int32_t key1, int32_t key2,
                                   int32_t key3);  // 11
  int32_t(ZX_CALL* EnterTreeItem)(ZxHostServices* self, void* owner, int32_t key1, int32_t key2,
                                  int32_t key3);  // 12
  int32_t(ZX_CALL* DeleteTreeItem)(ZxHostServices* self, void* owner, int32_t key1, int32_t key2,
                                   int32_t key3);                          // 13
  int32_t(ZX_CALL* DeleteOwnerItems)(ZxHostServices* self, void* owner);   // 14
  int32_t(ZX_CALL* MoveInsertionPoint)(ZxHostServices* self, int32_t up);  // 15
  int32_t(ZX_CALL* ManageWindow)(ZxHostServices* self, void* provider, int32_t key, int32_t operation,
                                 int32_t arg);  // 16
  int32_t(ZX_CALL* ToolbarButton)(ZxHostServices* self, ZxComponent* component, int32_t flags, int32_t image,
                                  const char* text, int32_t checkStyle,
                                  int32_t pressed);    // 17
  int32_t(ZX_CALL* Reserved18)(ZxHostServices* self);  // 18
  int32_t(ZX_CALL* Reserved19)(ZxHostServices* self);  // 19
  ZxHResult(ZX_CALL* StartTimer)(ZxHostServices* self, void* client, int32_t value,
                                 int32_t milliseconds);                              // 20
  ZxHResult(ZX_CALL* StopTimer)(ZxHostServices* self, void* client, int32_t value);  // 21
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

struct HostServices : Unknown {
  virtual int32_t ZX_CALL Reserved3() = 0;  // 3
  // perMedia[i] belongs to media output i; each filter gets the values of its own inputs.
  virtual int32_t ZX_CALL ForwardToFilters(int32_t ignored, const int32_t* perMedia,
                                           int32_t arg) = 0;  // 4
  virtual int32_t ZX_CALL ForwardMediaEvent(int32_t mediaIndex, int32_t a, int32_t b,
                                            int32_t c) = 0;  // 5
  virtual int32_t ZX_CALL ForwardMediaEvent2(int32_t mediaIndex, int32_t a, int32_t b,
                                             int32_t c) = 0;  // 6
  virtual int32_t ZX_CALL Reserved7() = 0;                    // 7
  virtual int32_t ZX_CALL Reserved8() = 0;                    // 8
  // owner is called back as a Component (slots 10 and 11) when the item is selected.
  virtual int32_t ZX_CALL AddTreeItem(void* owner, int32_t image, const char* text, int32_t key1, int32_t key2,
                                      int32_t key3) = 0;  // 9
  // The text is formatted into 128 bytes.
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
  // provider is called back as a WindowProvider (slot 11).
  virtual int32_t ZX_CALL ManageWindow(void* provider, int32_t key, int32_t operation,
                                       int32_t arg) = 0;  // 16
  virtual int32_t ZX_CALL ToolbarButton(Component* component, int32_t flags, int32_t image, const char* text,
                                        int32_t checkStyle,
                                        int32_t pressed) = 0;  // 17
  virtual int32_t ZX_CALL Reserved18() = 0;                    // 18
  virtual int32_t ZX_CALL Reserved19() = 0;                    // 19
  // client is called back as a Component (slot 14) and held with AddRef while it runs.
  // S_OK, or E_FAIL when all 32 timers are taken.
  virtual HResult ZX_CALL StartTimer(void* client, int32_t value, int32_t milliseconds) = 0;  // 20
  // S_OK, or E_FAIL when there is no such timer.
  virtual HResult ZX_CALL StopTimer(void* client, int32_t value) = 0;  // 21
  virtual int32_t ZX_CALL ForwardToPlugIns(int32_t a, int32_t b, int32_t c, int32_t d,
                                           int32_t e) = 0;  // 22

 protected:
  ~HostServices() = default;
};
inline constexpr Guid IID_HostServices = ZX_IID_HOST_SERVICES_INIT;

}  // namespace zx
#endif
