// Matching PCI devices to the model file: the ids in a hardware id text, the known chips and
// the models whose board variants fit a device.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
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
// elements only of vendors some device has, the variants at most once for all devices
// together. Gives the same answers as FindChip and FindModels on the same elements, which
// must outlive it.
//
// A scan first names every device it will ask about (AddQuery), then Resolve walks the
// variants once, and Matches gives each device's list. The list depends only on the
// subsystem id and the service (the variant's chip is not compared), so devices that share
// both share one query: the cost grows with the file plus the devices, not their product.
class ModelIndex {
 public:
  ModelIndex(pugi::xml_node chips, pugi::xml_node models);

  bool IsKnownChip(uint32_t vendorId, uint32_t deviceId);

  // One device on its own: FindModels of the elements, from the index.
  int FindModels(const char* hardwareId, const char* service, MatchList& list);

  // The query of a device with this subsystem id and service (null: none), shared with
  // every earlier device of the same two; the service is compared as far as it fits its
  // field, letter case aside.
  int AddQuery(uint32_t subsystemId, const char* service);
  // Fills the lists of all queries added so far: one walk of the variants, which ends as
  // soon as every list is full.
  void Resolve();
  // A query's models in document order, at most kMaxMatches.
  const MatchList& Matches(int query) const { return queries_[static_cast<size_t>(query)].list; }

 private:
  struct Query {
    uint32_t subsystemId;
    std::string service;  // letter case folded
    MatchList list;
    bool resolved = false;
  };
  // The queries that a variant of one subsystem id (or of any, for subsystem 0) may fit.
  struct Group {
    std::vector<int> open;  // queries whose lists still have room
    std::unordered_map<std::string, int> byService;
  };

  void ReadVendors();
  const std::vector<uint32_t>& ReadDevicesOf(uint32_t vendorId);
  // Appends the variant's model to query q's list; false when the list is full.
  bool Append(int q, pugi::xml_node model, int& openQueries);
  void Offer(Group& group, bool hasService, const std::string& service, pugi::xml_node model, int& openQueries);

  pugi::xml_node chips_;
  pugi::xml_node models_;
  bool vendorsRead_ = false;
  std::vector<std::pair<uint32_t, pugi::xml_node>> chipVendors_;  // each "Chip" by VendorID, sorted
  // The "Dev" ids of each vendor asked about so far, sorted: one allocation per vendor.
  std::unordered_map<uint32_t, std::vector<uint32_t>> devicesOf_;
  std::vector<Query> queries_;
  std::unordered_map<std::string, int> queryByKey_;
};

}  // namespace zantrix::hwid
