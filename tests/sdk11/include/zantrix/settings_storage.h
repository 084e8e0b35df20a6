// The store of named, typed settings handed to every extension.
#pragma once

#include "zantrix/unknown.h"

#define ZX_SETTING_INTEGER 1 /* 32-bit signed integer */
#define ZX_SETTING_BYTES 2   /* Length bytes */
#define ZX_SETTING_TEXT 3    /* zero-terminated text */

ZX_BEGIN_C
ZX_C_INTERFACE(ZxSettingsStorage);
struct ZxSettingsStorageVtbl {
  ZX_UNKNOWN_SLOTS(ZxSettingsStorage)
  ZxHResult(ZX_CALL* GetValue)(ZxSettingsStorage* self, const char* name, int32_t* type, int32_t* length,
                               void* data);  // 3
  ZxHResult(ZX_CALL* SetValue)(ZxSettingsStorage* self, const char* name, int32_t type, int32_t length,
                               const void* data);  // 4
  ZxHResult(ZX_CALL* CreateSection)(ZxSettingsStorage* self, const char* name,
                                    ZxSettingsStorage** out);  // 5
  ZxHResult(ZX_CALL* OpenSection)(ZxSettingsStorage* self, const char* name,
                                  ZxSettingsStorage** out);     // 6
  ZxHResult(ZX_CALL* ReservedMethod)(ZxSettingsStorage* self);  // 7
};
ZX_END_C

#define ZX_IID_SETTINGS_STORAGE_INIT                                               \
  {                                                                                \
    0x5B1727D9, 0x40F3, 0x4D0E, { 0x99, 0x97, 0x93, 0xAD, 0xB3, 0x99, 0x94, 0xB4 } \
  }
#ifndef __cplusplus
static const ZxGuid ZxIID_SettingsStorage = ZX_IID_SETTINGS_STORAGE_INIT;
#endif

#ifdef __cplusplus
namespace zx {

enum SettingType : int32_t {
  kSettingInteger = 1,  // 32-bit signed integer, "Data" in decimal
  kSettingBytes = 2,    // Length bytes, "Data" as 2 x Length hex digits
  kSettingText = 3,     // zero-terminated text
};

struct SettingsStorage : Unknown {
  // S_OK, or E_FAIL when no setting has that name (nothing is written then, so a default
  // in the caller's buffer survives). Any of type, length and data may be null.
  virtual HResult ZX_CALL GetValue(const char* name, int32_t* type, int32_t* length,
                                   void* data) = 0;  // 3
  // Answers E_NOTIMPL in every case, also after a successful write.
  virtual HResult ZX_CALL SetValue(const char* name, int32_t type, int32_t length,
                                   const void* data) = 0;                              // 4
  virtual HResult ZX_CALL CreateSection(const char* name, SettingsStorage** out) = 0;  // 5
  // E_FAIL and *out untouched when no section has that name.
  virtual HResult ZX_CALL OpenSection(const char* name, SettingsStorage** out) = 0;  // 6
  virtual HResult ZX_CALL ReservedMethod() = 0;                                      // 7

 protected:
  ~SettingsStorage() = default;
};
inline constexpr Guid IID_SettingsStorage = ZX_IID_SETTINGS_STORAGE_INIT;

}  // namespace zx
#endif
