// A check for the tables of slots a C module fills by hand. GCC and Clang do not warn about a
// member that a designated initialiser leaves out (-Wmissing-field-initializers passes over
// designated initialisers), so a forgotten slot stays null without a word. Run the check over
// each table in a unit test, or once in Init:
//
//   static const ZxFilterVtbl kSlots = {.QueryInterface = ..., ...};
//   assert(ZX_FIRST_NULL_SLOT(kSlots) < 0);
//
// The host names a null slot it would call, once, and skips that call, but the check catches
// every one, those the host never calls included.
#pragma once

#include "zantrix/platform.h"

#include <stddef.h>
#include <string.h>

ZX_BEGIN_C
// The number of the first null slot of the table of size bytes at table (slots numbered from
// 0, as the headers number them); -1 when every slot is filled.
static inline int zx_first_null_slot(const void* table, size_t size) {
  typedef void (*ZxAnySlot)(void);
  const unsigned char* bytes = (const unsigned char*)table;
  for (size_t i = 0; (i + 1) * sizeof(ZxAnySlot) <= size; ++i) {
    ZxAnySlot slot;
    memcpy(&slot, bytes + i * sizeof slot, sizeof slot);
    if (!slot) return (int)i;
  }
  return -1;
}
ZX_END_C

// The same for a table object: ZX_FIRST_NULL_SLOT(kSlots).
#define ZX_FIRST_NULL_SLOT(table) zx_first_null_slot(&(table), sizeof(table))
