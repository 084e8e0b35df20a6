// A component that works beside the card manager of its page.
#pragma once

#include "zantrix/card_manager.h"
#include "zantrix/component.h"

ZX_BEGIN_C
ZX_C_INTERFACE(ZxPlugIn);
struct ZxPlugInVtbl {
  ZX_UNKNOWN_SLOTS(ZxPlugIn)
  ZX_COMPONENT_SLOTS(ZxPlugIn)
  ZxHResult(ZX_CALL* Init)(ZxPlugIn* self, ZxHostServices* host, ZxCardManager* cardManager,
                           ZxSettingsStorage* settings, ZxLogger* log);  // 15
  ZxHResult(ZX_CALL* Reserved16)(ZxPlugIn* self);                        // 16
  ZxHResult(ZX_CALL* OnHostEvent)(ZxPlugIn* self, int32_t a, int32_t b, int32_t c, int32_t d,
                                  int32_t e);  // 17
};
ZX_END_C

#define ZX_IID_PLUG_IN_INIT                                                        \
  {                                                                                \
    0x36E0B78B, 0xBDE6, 0x4CBA, { 0xB6, 0x11, 0xA1, 0x6D, 0x94, 0x81, 0xF8, 0x8C } \
  }
#ifndef __cplusplus
static const ZxGuid ZxIID_PlugIn = ZX_IID_PLUG_IN_INIT;
#endif

#ifdef __cplusplus
namespace zx {

// Slots 10 and 11 (ShowView, HideView) serve the plug-in's own tree item.
struct PlugIn : Component {
  // A negative result makes the host release the plug-in and forget it.
  virtual HResult ZX_CALL Init(HostServices* host, CardManager* cardManager, SettingsStorage* settings,
                               Logger* log) = 0;  // 15
  virtual HResult ZX_CALL Reserved16() = 0;       // 16
  virtual HResult ZX_CALL OnHostEvent(int32_t a, int32_t b, int32_t c, int32_t d,
                                      int32_t e) = 0;  // 17

 protected:
  ~PlugIn() = default;
};
inline constexpr Guid IID_PlugIn = ZX_IID_PLUG_IN_INIT;

}  // namespace zx
#endif
