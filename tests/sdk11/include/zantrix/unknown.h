// Interface ids and the three slots every interface starts with.
#pragma once

#include "zantrix/platform.h"

#ifndef __cplusplus
#include <string.h>
#endif

// In C an interface pointer points at a struct whose only member is a pointer to the table
// of function pointers, in slot order: the layout a C++ compiler gives the pure-virtual
// structs below. Each slot takes the object as its first argument. An object written in C
// starts with that table pointer, then holds its own data.
#define ZX_C_INTERFACE(Name)            \
  typedef struct Name##Vtbl Name##Vtbl; \
  typedef struct Name {                 \
    const Name##Vtbl* vtbl;             \
  } Name

#define ZX_UNKNOWN_SLOTS(Self)                                                            \
  ZxHResult(ZX_CALL* QueryInterface)(Self * self, const ZxGuid* iid, void** out); /* 0 */ \
  uint32_t(ZX_CALL* AddRef)(Self * self);                                         /* 1 */ \
  uint32_t(ZX_CALL* Release)(Self * self);                                        /* 2 */

ZX_BEGIN_C
typedef struct ZxGuid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
} ZxGuid;

ZX_C_INTERFACE(ZxUnknown);
struct ZxUnknownVtbl {
  ZX_UNKNOWN_SLOTS(ZxUnknown)
};
ZX_END_C

#define ZX_IID_UNKNOWN_INIT                                      \
  {                                                              \
    0x00000000, 0x0000, 0x0000, { 0xC0, 0, 0, 0, 0, 0, 0, 0x46 } \
  }

#ifndef __cplusplus
// Sixteen bytes without padding, so a byte comparison is exact.
static inline int ZxGuidEqual(const ZxGuid* a, const ZxGuid* b) { return memcmp(a, b, sizeof *a) == 0; }
static const ZxGuid ZxIID_Unknown = ZX_IID_UNKNOWN_INIT;
#endif

#ifdef __cplusplus
namespace zx {

struct Guid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};

constexpr bool operator==(const Guid& a, const Guid& b) {
  if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.data4[i] != b.data4[i]) return false;
  return true;
}
constexpr bool operator!=(const Guid& a, const Guid& b) { return !(a == b); }

// An interface is a struct of pure virtual slots in table order: no data and no virtual
// destructor, which would take slots. The protected destructor keeps the compiler quiet
// and stops anyone deleting through an interface pointer.
struct Unknown {
  virtual HResult ZX_CALL QueryInterface(const Guid* iid, void** out) = 0;  // slot 0
  virtual uint32_t ZX_CALL AddRef() = 0;                                    // slot 1
  virtual uint32_t ZX_CALL Release() = 0;                                   // slot 2

 protected:
  ~Unknown() = default;
};
inline constexpr Guid IID_Unknown = ZX_IID_UNKNOWN_INIT;

}  // namespace zx
#endif
