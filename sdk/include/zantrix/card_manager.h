// The component that drives one family of capture cards and produces media outputs.
#pragma once

#include <cstdint>

#include "zantrix/component.h"
#include "zantrix/host_services.h"
#include "zantrix/logger.h"
#include "zantrix/settings_storage.h"

namespace zx {

inline constexpr int kMaxMediaOutputs = 16;

struct CardManager : Component {
  // roles[i] is the function module with role flag 1 << i, or null. host, settings and log
  // are lent: AddRef what you keep.
  virtual HResult ZX_CALL Init(HostServices* host, const char* roles[4], const ModelSummary* models,
                               int32_t modelCount, SettingsStorage* settings, Logger* log) = 0;  // 15
  // Called twice: with list null, store the number of media outputs in *count; then with
  // an array of 16 pointers, fill the first *count of them.
  virtual HResult ZX_CALL GetMedia(int32_t* count, MediaDescriptor** list) = 0;  // 16

 protected:
  ~CardManager() = default;
};
inline constexpr Guid IID_CardManager = {
    0x230C716D, 0x5AF1, 0x44A6, {0x9B, 0x12, 0xB6, 0xCF, 0x8D, 0x61, 0x5C, 0x7A}};

}  // namespace zx
