// The functions an extension module exports, with the pointer type the host looks up.
//
//   ZX_EXPORT int32_t ZX_CALL GetZantrixExtDllInfo(zx::ExtensionModule* info);   every module
//   ZX_EXPORT zx::HResult ZX_CALL CreateInstance(const zx::Guid* iid, void** out); every module
//   ZX_EXPORT int32_t ZX_CALL GetInputMediaInfos(int32_t mediaType, int32_t* count,
//                                                int32_t* infos, int32_t reserved); filters
//
// Exceptions must never leave an export or a slot.
#pragma once

#include <cstdint>

#include "zantrix/extension_module.h"
#include "zantrix/unknown.h"

extern "C" {
typedef zx::HResult(ZX_CALL* CreateInstanceFn)(const zx::Guid* iid, void** out);
// Writes at most 32 values to infos and their number to *count; nonzero when it gave a list.
typedef int32_t(ZX_CALL* GetInputMediaInfosFn)(int32_t mediaType, int32_t* count, int32_t* infos,
                                               int32_t reserved);
}

namespace zx {
inline constexpr const char* kGetZantrixExtDllInfoName = "GetZantrixExtDllInfo";
inline constexpr const char* kCreateInstanceName = "CreateInstance";
inline constexpr const char* kGetInputMediaInfosName = "GetInputMediaInfos";
}  // namespace zx
