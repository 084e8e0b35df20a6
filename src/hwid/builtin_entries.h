// The four card-manager entries a start tries after the model-selected ones, whatever the
// hardware: each gives a device page when its card manager is installed.
#pragma once

#include <array>
#include <cstdint>

#include "hwid/model_records.h"
#include "util/text_cut.h"

namespace zantrix::hwid {

struct BuiltInEntry {
  CardManagerEntry entry;  // one DllEntry; every other field zero
  uint16_t DefModelID;     // the one model summary handed to its page
  uint16_t CapAudioModelID;
};

inline BuiltInEntry MakeBuiltInEntry(const char* manager, uint32_t flags, const char* dll, uint16_t defModel,
                                     uint16_t capAudio) {
  BuiltInEntry b{};
  util::CopyCut(b.entry.Name, sizeof b.entry.Name, manager);
  b.entry.DllCount = 1;
  b.entry.Dlls[0].Flags = flags;
  util::CopyCut(b.entry.Dlls[0].DllName, sizeof b.entry.Dlls[0].DllName, dll);
  b.DefModelID = defModel;
  b.CapAudioModelID = capAudio;
  return b;
}

// In the order a start tries them.
inline const std::array<BuiltInEntry, 4>& BuiltInEntries() {
  static const std::array<BuiltInEntry, 4> entries = {
      MakeBuiltInEntry("MgrRundel1CM.dll", 27, "Rundel1.dll", 504, 0),
      MakeBuiltInEntry("MgrRundel4CM.dll", 24, "Rundel4.dll", 385, 0),
      MakeBuiltInEntry("MgrKolbe.dll", 24, "LnkKolbe.dll", 4095, 1),
      MakeBuiltInEntry("MgrKolbeQC.dll", 24, "LnkKolbe.dll", 4095, 2),
  };
  return entries;
}

}  // namespace zantrix::hwid
