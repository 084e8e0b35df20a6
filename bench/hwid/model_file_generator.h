// The model file the benchmarks read: 2,000 chips with 40,000 device ids, the given number
// of models with two board variants each, 50 categories served for versions 4 and 5.
// Indented as people write them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace zantrix::bench {

// 2000 chips at 8 per vendor make 250 vendors, 0x1000 to 0x10F9.
inline constexpr int kChips = 2000;
inline constexpr int kDevsPerChip = 20;
inline constexpr int kChipsPerVendor = 8;
inline constexpr int kCategories = 50;

inline uint16_t ChipVendor(int chip) { return static_cast<uint16_t>(0x1000 + chip / kChipsPerVendor); }
// Chips of one vendor take adjacent blocks of 20 ids, so no vendor and device pair repeats. Chip
// 9, dev 3 gives vendor 0x1001 and device 0x0100 + 20 + 3 = 0x0117.
inline uint16_t ChipDevice(int chip, int dev) {
  return static_cast<uint16_t>(0x0100 + (chip % kChipsPerVendor) * kDevsPerChip + dev);
}
inline uint32_t ServiceVariantSubsystem(int model) { return 0x10000000u + static_cast<uint32_t>(model); }

// Pads with zeros but never cuts: 0x12345 with 4 digits stays 12345.
inline std::string Hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

inline std::string GenerateModelFile(int models, bool everyVariantNeedsService = false) {
  std::string x;
  // An estimate that saves regrowing the string; a low one costs only reallocations.
  x.reserve(static_cast<size_t>(kChips) * 600 + static_cast<size_t>(models) * 260 + 200000);
  x += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- generated for the benchmark -->\n<ModelData>\n  <Chips>\n";
  for (int c = 0; c < kChips; ++c) {
    x += "    <Chip VendorID=\"" + Hex(ChipVendor(c), 4) + "\" Name=\"Chip" + std::to_string(c) + "\">\n";
    for (int d = 0; d < kDevsPerChip; ++d) x += "      <Dev ID=\"0x" + Hex(ChipDevice(c, d), 4) + "\"/>\n";
    x += "    </Chip>\n";
  }
  x += "  </Chips>\n  <Models>\n";
  for (int m = 0; m < models; ++m) {
    x += "    <Model Name=\"Model" + std::to_string(m) + "\" Category=\"Cat" + std::to_string(m % kCategories) + "\"";
    // Every third model gets one of C0 to C6, but the DLL entries below cover only C0 to C2. Model
    // 9 gets C2 and has an entry; model 3 gets C3 and has none.
    if (m % 3 == 0) x += " CustomID=\"C" + std::to_string(m % 7) + "\"";
    // The second id is the next model's DefModelID; the last model's points one past the end.
    x += " DefModelID=\"" + Hex(static_cast<uint32_t>(m), 4) + "\" CapAudioModelID=\"" +
         Hex(static_cast<uint32_t>(m + 1), 4) + "\">\n      <Chips>\n";
    // By default the first board asks for zxcap and the second names no service; with the flag set
    // both ask for zxother. Model 5 has subsystems 10000005 and 20000005, so the two ranges stay
    // apart.
    x += "        <Board Service=\"" + std::string(everyVariantNeedsService ? "zxother" : "zxcap") +
         "\" SubSystemID=\"" + Hex(ServiceVariantSubsystem(m), 8) + "\"/>\n";
    x += "        <Board" + std::string(everyVariantNeedsService ? " Service=\"zxother\"" : "") + " SubSystemID=\"" +
         Hex(0x20000000u + static_cast<uint32_t>(m), 8) + "\"/>\n";
    x += "      </Chips>\n    </Model>\n";
  }
  x += "  </Models>\n  <Categorys>\n";
  for (int c = 0; c < kCategories; ++c) {
    x += "    <Category Name=\"Cat" + std::to_string(c) + "\">\n";
    for (int ver = 4; ver <= 5; ++ver) {
      x += "      <API Ver=\"" + std::to_string(ver) + "\">\n        <DefaultCardManager Name=\"CardMgr" +
           std::to_string(c) + ".dll\"/>\n";
      // Each function block has one default DLL and three entries chosen by CustomID, giving 50 x
      // 2 x 3 = 300 blocks whatever the number of models.
      for (const char* function : {"V---", "-A--", "--RC"}) {
        x += "        <DLL Function=\"" + std::string(function) + "\">\n          <DLLEntity DllName=\"f" +
             std::to_string(c) + function + ".dll\"/>\n";
        for (int id = 0; id < 3; ++id)
          x += "          <Entry CustomID=\"C" + std::to_string(id) + "\" DllName=\"c" + std::to_string(id) +
               ".dll\"/>\n";
        x += "        </DLL>\n";
      }
      x += "      </API>\n";
    }
    x += "    </Category>\n";
  }
  x += "  </Categorys>\n</ModelData>\n";
  return x;
}

}  // namespace zantrix::bench
