// Matching PCI devices to the model file: the ids in a hardware id text, the known chips and
// the models whose board variants fit a device.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <unordered_set>
#include <vector>

#include <pugixml.hpp>

#include "hwid/model_records.h"

namespace zantrix::hwid {

struct PciDeviceId {
  uint32_t VendorId;
  uint32_t DeviceId;
  uint32_t SubsystemId;  // subsystem device id in the upper 16 bits, vendor id in the lower
};

// Buffers of one device's properties during a scan.
inline constexpr size_t kHardwareIdSize = 1024;
inline constexpr size_t kServiceSize = 128;

// The ids of a hardware id text such as "PCI\VEN_1234&DEV_5678&SUBSYS_9ABC1234&REV_01".
// The text must start with "PCI\" (letter case aside) and hold "VEN_", "DEV_" and "SUBSYS_"
// in upper case; otherwise false, and id is not written.
bool ParsePciHardwareId(const char* text, PciDeviceId& id);

// True when a "Chip" of the chips element with this "VendorID" has a "Dev" with this "ID".
bool FindChip(pugi::xml_node chips, uint32_t vendorId, uint32_t deviceId);

// The models that may be one device, in document order. Holds at most 8: further fits
// are not taken.
inline constexpr int kMaxMatches = 8;
struct MatchList {
  ModelRecord items[kMaxMatches];
  int count = 0;

  void Clear() { count = 0; }
  bool full() const { return count >= kMaxMatches; }
};

// Appends a record for every variant of every "Model" that fits the device (its "Service",
// when it has one, equal to service letter case aside; its "SubSystemID" equal to the
// device's, or the device's 0), as long as the list has room. Returns the number appended;
// 0 when the text is no hardware id or names no known chip.
int FindModels(pugi::xml_node chips, pugi::xml_node models, const char* hardwareId, const char* service,
               MatchList& list);

// The record of one "Model" element: texts cut to their fields, ids in 16 bits.
ModelRecord ReadModelRecord(pugi::xml_node model);

// What FindChip and FindModels read from the two elements, gathered as a scan needs it so
// that many devices do not walk the file once each: the "Chip" elements once, the "Dev"
// elements only of vendors some device has, the variants once. Gives the same answers as
// FindChip and FindModels on the same elements, which must outlive it.
class ModelIndex {
 public:
  ModelIndex(pugi::xml_node chips, pugi::xml_node models);

  bool IsKnownChip(uint32_t vendorId, uint32_t deviceId);
  int FindModels(const char* hardwareId, const char* service, MatchList& list);

 private:
  struct Variant {
    pugi::xml_node model;
    uint32_t subsystemId;
    bool hasService;
    const char* service;  // the attribute's text in the document
    size_t serviceLength;  // as far as it fits its field
  };

  void ReadVendors();
  void ReadDevicesOf(uint32_t vendorId);
  void ReadVariants();
  bool Append(const Variant& variant, const char* service, size_t serviceLength, MatchList& list) const;

  pugi::xml_node chips_;
  pugi::xml_node models_;
  bool vendorsRead_ = false;
  std::vector<std::pair<uint32_t, pugi::xml_node>> chipVendors_;  // each "Chip" and its VendorID
  std::unordered_set<uint32_t> vendorsDone_;
  std::unordered_set<uint64_t> knownChips_;  // vendor << 32 | device, of the vendors done
  bool variantsRead_ = false;
  std::vector<Variant> variants_;  // document order
  std::vector<std::pair<uint32_t, uint32_t>> bySubsystem_;  // (SubSystemID, variant), ascending
};

}  // namespace zantrix::hwid
