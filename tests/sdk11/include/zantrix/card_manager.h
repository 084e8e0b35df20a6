// The component that drives one family of capture cards and produces media outputs.
#pragma once

#include "zantrix/component.h"
#include "zantrix/host_services.h"
#include "zantrix/logger.h"
#include "zantrix/settings_storage.h"

#define ZX_MAX_MEDIA_OUTPUTS 16

ZX_BEGIN_C
ZX_C_INTERFACE(ZxCardManager);
struct ZxCardManagerVtbl {
  ZX_UNKNOWN_SLOTS(ZxCardManager)
  ZX_COMPONENT_SLOTS(ZxCardManager)
  ZxHResult(ZX_CALL* Init)(ZxCardManager* self, ZxHostServices* host, const char* roles[4],
                           const ZxModelSummary* models, int32_t modelCount, ZxSettingsStorage* settings,
                           ZxLogger* log);                                                      // 15
  ZxHResult(ZX_CALL* GetMedia)(ZxCardManager* self, int32_t* count, ZxMediaDescriptor** list);  // 16
};
ZX_END_C

#define ZX_IID_CARD_MANAGER_INIT                                                   \
  {                                                                                \
    0x230C716D, 0x5AF1, 0x44A6, { 0x9B, 0x12, 0xB6, 0xCF, 0x8D, 0x61, 0x5C, 0x7A } \
  }
#ifndef __cplusplus
static const ZxGuid ZxIID_CardManager = ZX_IID_CARD_MANAGER_INIT;
#endif

#ifdef __cplusplus
namespace zx {

inline constexpr int kMaxMediaOutputs = 16;

struct CardManager : Component {
  // roles[i] is the function module with role flag 1 << i, or null. host, settings and log
  // are lent: AddRef what you keep.
  virtual HResult ZX_CALL Init(HostServices* host, const char* roles[4], const ModelSummary* models, int32_t modelCount,
                               SettingsStorage* settings, Logger* log) = 0;  // 15
  // Called twice: with list null, store the number of media outputs in *count; then with
  // an array of 16 pointers, fill the first *count of them.
  virtual HResult ZX_CALL GetMedia(int32_t* count, MediaDescriptor** list) = 0;  // 16

 protected:
  ~CardManager() = default;
};
inline constexpr Guid IID_CardManager = ZX_IID_CARD_MANAGER_INIT;

}  // namespace zx
#endif
