// The information record every extension module fills in when the host loads it.
#pragma once

#include "zantrix/platform.h"

#define ZX_KIND_CARD_MANAGER 1
#define ZX_KIND_FILTER 2
#define ZX_KIND_PLUG_IN 3
#define ZX_KIND_EVENT_MANAGER 4

#define ZX_EXTENSION_NAME_SIZE 32
#define ZX_EXTENSION_DESCRIPTION_SIZE 128
#define ZX_EXTENSION_PATH_SIZE 260

// The same bytes cross the module boundary, so the layout is fixed. The module writes
// kind, name and description; the host writes path before the call and module after
// acceptance. The handle is pointer-sized: 432 bytes on 64-bit targets, 428 on 32-bit.
ZX_BEGIN_C
typedef struct ZxExtensionModule {
  int32_t kind;
  char name[ZX_EXTENSION_NAME_SIZE];
  char description[ZX_EXTENSION_DESCRIPTION_SIZE];
  char path[ZX_EXTENSION_PATH_SIZE];
  void* module;
} ZxExtensionModule;

// Nonzero accepts, zero refuses.
typedef int32_t(ZX_CALL* ZxGetZantrixExtDllInfoFn)(ZxExtensionModule* info);
ZX_END_C

#ifdef __cplusplus
namespace zx {

enum ExtensionKind : int32_t {
  kCardManager = ZX_KIND_CARD_MANAGER,
  kFilter = ZX_KIND_FILTER,
  kPlugIn = ZX_KIND_PLUG_IN,
  kEventManager = ZX_KIND_EVENT_MANAGER,
};

inline constexpr int kExtensionNameSize = ZX_EXTENSION_NAME_SIZE;
inline constexpr int kExtensionDescriptionSize = ZX_EXTENSION_DESCRIPTION_SIZE;
inline constexpr int kExtensionPathSize = ZX_EXTENSION_PATH_SIZE;

struct ExtensionModule {
  int32_t kind;
  char name[kExtensionNameSize];
  char description[kExtensionDescriptionSize];
  char path[kExtensionPathSize];
  void* module;
};

}  // namespace zx

extern "C" {
typedef int32_t(ZX_CALL* GetZantrixExtDllInfoFn)(zx::ExtensionModule* info);
}
#endif
