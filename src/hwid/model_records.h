// The records the model database hands out: one per identified board model and one per
// category's card manager. Plain fixed-size records, as the pages that read them expect.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zantrix::hwid {

struct ModelRecord {
  char Name[20];
  char Category[16];
  uint16_t DefModelID;
  uint16_t CapAudioModelID;
  char CustomID[16];  // empty when the model has none
};
static_assert(sizeof(ModelRecord) == 56);
static_assert(offsetof(ModelRecord, Category) == 20 && offsetof(ModelRecord, DefModelID) == 36 &&
              offsetof(ModelRecord, CapAudioModelID) == 38 && offsetof(ModelRecord, CustomID) == 40);

// Role flags of a function DLL. The device page hands the card manager one DLL name per
// flag, in this order.
inline constexpr uint32_t kDllFlagV = 0x1;
inline constexpr uint32_t kDllFlagA = 0x2;
inline constexpr uint32_t kDllFlag4 = 0x4;  // 'R' with a custom id, 'C' without
inline constexpr uint32_t kDllFlag8 = 0x8;  // 'C' with a custom id, 'R' without

struct DllEntry {
  uint32_t Flags;
  char DllName[64];
};
static_assert(sizeof(DllEntry) == 68);

inline constexpr int kMaxDllEntries = 4;

struct CardManagerEntry {
  char Name[64];  // the card-manager DLL; empty when the file names none
  int32_t Reserved;
  int32_t DllCount;  // valid items of Dlls, 0 to 4
  DllEntry Dlls[kMaxDllEntries];
};
static_assert(sizeof(CardManagerEntry) == 344);
static_assert(offsetof(CardManagerEntry, Reserved) == 64 && offsetof(CardManagerEntry, DllCount) == 68 &&
              offsetof(CardManagerEntry, Dlls) == 72);

}  // namespace zantrix::hwid
