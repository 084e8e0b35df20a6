// Interface ids and the three slots every interface starts with.
#pragma once

#include <cstdint>

#include "zantrix/platform.h"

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
inline constexpr Guid IID_Unknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

}  // namespace zx
