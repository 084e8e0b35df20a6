// A component that consumes media outputs of the types it accepts.
#pragma once

#include "zantrix/component.h"
#include "zantrix/host_services.h"
#include "zantrix/logger.h"
#include "zantrix/settings_storage.h"

#define ZX_MAX_INPUT_MEDIA_INFOS 32

ZX_BEGIN_C
ZX_C_INTERFACE(ZxFilter);
struct ZxFilterVtbl {
  ZX_UNKNOWN_SLOTS(ZxFilter)
  ZX_COMPONENT_SLOTS(ZxFilter)
  ZxHResult(ZX_CALL* Init)(ZxFilter* self, ZxHostServices* host, ZxSettingsStorage* settings, ZxLogger* log,
                           int32_t inputCount, ZxMediaDescriptor** inputs);  // 15
  ZxHResult(ZX_CALL* OnMediaValues)(ZxFilter* self, int32_t count, const int32_t* values,
                                    int32_t arg);  // 16
  ZxHResult(ZX_CALL* OnMediaEvent)(ZxFilter* self, int32_t inputIndex, int32_t a, int32_t b,
                                   int32_t c);  // 17
  ZxHResult(ZX_CALL* OnMediaEvent2)(ZxFilter* self, int32_t inputIndex, int32_t a, int32_t b,
                                    int32_t c);  // 18
};
ZX_END_C

#define ZX_IID_FILTER_INIT                                                         \
  {                                                                                \
    0x5BB4DD5C, 0x8520, 0x4323, { 0x90, 0x63, 0x8E, 0x38, 0x40, 0xCD, 0xF8, 0x4A } \
  }
#ifndef __cplusplus
static const ZxGuid ZxIID_Filter = ZX_IID_FILTER_INIT;
#endif

#ifdef __cplusplus
namespace zx {

// The host lends GetInputMediaInfos a buffer of this many values.
inline constexpr int kMaxInputMediaInfos = 32;

struct Filter : Component {
  // inputs: the media outputs connected to this filter, in ascending media order.
  virtual HResult ZX_CALL Init(HostServices* host, SettingsStorage* settings, Logger* log, int32_t inputCount,
                               MediaDescriptor** inputs) = 0;  // 15
  // values[i] belongs to input i.
  virtual HResult ZX_CALL OnMediaValues(int32_t count, const int32_t* values, int32_t arg) = 0;   // 16
  virtual HResult ZX_CALL OnMediaEvent(int32_t inputIndex, int32_t a, int32_t b, int32_t c) = 0;  // 17
  virtual HResult ZX_CALL OnMediaEvent2(int32_t inputIndex, int32_t a, int32_t b,
                                        int32_t c) = 0;  // 18

 protected:
  ~Filter() = default;
};
inline constexpr Guid IID_Filter = ZX_IID_FILTER_INIT;

}  // namespace zx
#endif
