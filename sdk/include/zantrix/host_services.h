// What a device page offers the extensions on it. Results are as each slot documents.
#pragma once

#include <cstdint>

#include "zantrix/component.h"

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
  virtual int32_t ZX_CALL Reserved7() = 0;  // 7
  virtual int32_t ZX_CALL Reserved8() = 0;  // 8
  // owner is called back as a Component (slots 10 and 11) when the item is selected.
  virtual int32_t ZX_CALL AddTreeItem(void* owner, int32_t image, const char* text, int32_t key1,
                                      int32_t key2, int32_t key3) = 0;  // 9
  // The text is formatted into 128 bytes.
  virtual int32_t ZX_CDECL AddTreeItemFormat(void* owner, int32_t image, int32_t key1,
                                             int32_t key2, int32_t key3, const char* format,
                                             ...) = 0;  // 10
  virtual int32_t ZX_CALL SelectTreeItem(void* owner, int32_t select, int32_t key1, int32_t key2,
                                         int32_t key3) = 0;  // 11
  virtual int32_t ZX_CALL EnterTreeItem(void* owner, int32_t key1, int32_t key2,
                                        int32_t key3) = 0;  // 12
  virtual int32_t ZX_CALL DeleteTreeItem(void* owner, int32_t key1, int32_t key2,
                                         int32_t key3) = 0;  // 13
  virtual int32_t ZX_CALL DeleteOwnerItems(void* owner) = 0;  // 14
  virtual int32_t ZX_CALL MoveInsertionPoint(int32_t up) = 0;  // 15
  // provider is called back as a WindowProvider (slot 11).
  virtual int32_t ZX_CALL ManageWindow(void* provider, int32_t key, int32_t operation,
                                       int32_t arg) = 0;  // 16
  virtual int32_t ZX_CALL ToolbarButton(Component* component, int32_t flags, int32_t image,
                                        const char* text, int32_t checkStyle,
                                        int32_t pressed) = 0;  // 17
  virtual int32_t ZX_CALL Reserved18() = 0;  // 18
  virtual int32_t ZX_CALL Reserved19() = 0;  // 19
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
inline constexpr Guid IID_HostServices = {
    0x43E021BF, 0xEC04, 0x4CFD, {0xAA, 0xE1, 0x17, 0x5E, 0x60, 0x49, 0xFB, 0x4C}};

}  // namespace zx
