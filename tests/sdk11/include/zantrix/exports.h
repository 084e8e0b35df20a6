// The functions an extension module exports, declared here with their exact signatures: a
// module that includes this header and defines one with other parameters or another result
// does not compile. Filters alone define GetInputMediaInfos.
//
// Exceptions must never leave an export or a slot.
#pragma once

#include "zantrix/extension_module.h"
#include "zantrix/unknown.h"

#define ZX_GET_ZANTRIX_EXT_DLL_INFO_NAME "GetZantrixExtDllInfo"
#define ZX_CREATE_INSTANCE_NAME "CreateInstance"
#define ZX_GET_INPUT_MEDIA_INFOS_NAME "GetInputMediaInfos"

ZX_BEGIN_C
typedef ZxHResult(ZX_CALL* ZxCreateInstanceFn)(const ZxGuid* iid, void** out);
// Writes at most 32 values to infos and their number to *count; nonzero when it gave a list.
typedef int32_t(ZX_CALL* ZxGetInputMediaInfosFn)(int32_t mediaType, int32_t* count, int32_t* infos, int32_t reserved);
ZX_END_C

#ifdef __cplusplus
extern "C" {
typedef zx::HResult(ZX_CALL* CreateInstanceFn)(const zx::Guid* iid, void** out);
typedef int32_t(ZX_CALL* GetInputMediaInfosFn)(int32_t mediaType, int32_t* count, int32_t* infos, int32_t reserved);
}

namespace zx {
inline constexpr const char* kGetZantrixExtDllInfoName = ZX_GET_ZANTRIX_EXT_DLL_INFO_NAME;
inline constexpr const char* kCreateInstanceName = ZX_CREATE_INSTANCE_NAME;
inline constexpr const char* kGetInputMediaInfosName = ZX_GET_INPUT_MEDIA_INFOS_NAME;
}  // namespace zx

ZX_EXPORT int32_t ZX_CALL GetZantrixExtDllInfo(zx::ExtensionModule* info);
ZX_EXPORT zx::HResult ZX_CALL CreateInstance(const zx::Guid* iid, void** out);
ZX_EXPORT int32_t ZX_CALL GetInputMediaInfos(int32_t mediaType, int32_t* count, int32_t* infos, int32_t reserved);
#else
ZX_EXPORT int32_t ZX_CALL GetZantrixExtDllInfo(ZxExtensionModule* info);
ZX_EXPORT ZxHResult ZX_CALL CreateInstance(const ZxGuid* iid, void** out);
ZX_EXPORT int32_t ZX_CALL GetInputMediaInfos(int32_t mediaType, int32_t* count, int32_t* infos, int32_t reserved);
#endif
