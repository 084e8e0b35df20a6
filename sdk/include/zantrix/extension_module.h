// The information record every extension module fills in when the host loads it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zantrix/platform.h"

namespace zx {

enum ExtensionKind : int32_t {
  kCardManager = 1,
  kFilter = 2,
  kPlugIn = 3,
  kEventManager = 4,
};

inline constexpr int kExtensionNameSize = 32;
inline constexpr int kExtensionDescriptionSize = 128;
inline constexpr int kExtensionPathSize = 260;

// The same bytes cross the module boundary, so the layout is fixed. The module writes
// kind, name and description; the host writes path before the call and module after
// acceptance. The handle is pointer-sized: 432 bytes on 64-bit targets, 428 on 32-bit.
struct ExtensionModule {
  int32_t kind;
  char name[kExtensionNameSize];
  char description[kExtensionDescriptionSize];
  char path[kExtensionPathSize];
  void* module;
};

}  // namespace zx

extern "C" {
// Nonzero accepts, zero refuses.
typedef int32_t(ZX_CALL* GetZantrixExtDllInfoFn)(zx::ExtensionModule* info);
}
