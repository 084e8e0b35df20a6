/*
 * Matches a device's hardware id and driver service against the chips and board variants of the
 * model file. A device must first name a known chip; then each variant whose service and subsystem
 * fit adds its model's record to a list of limited room. The free functions walk the file anew for
 * each device. ModelIndex answers the same question from cached chip ids and from queries that
 * devices with equal subsystem and service share; a query is added, then resolved, and only then
 * are its matches read. Both ways must keep the same fitting rules.
 */
#include "hwid/pci_identification.h"

#include <algorithm>
#include <cstring>

#include "hwid/model_xml.h"
#include "util/ascii.h"
#include "util/hex.h"
#include "util/text_cut.h"

namespace zantrix::hwid {
namespace {

// The board variants of the models, in document order: the element children of each
// "Model"'s first "Chips". visit(model, variant) returns false to stop.
template <typename Visit>
void ForEachVariant(pugi::xml_node models, Visit&& visit) {
  // Lives outside both walks because stopping the inner one does not stop the outer: the model
  // visitor returns go to end that too.
  bool go = true;
  ForEachElementChild(models, "Model", [&](pugi::xml_node model) {
    pugi::xml_node variants = FirstDescendant(model, "Chips");
    if (!variants) return true;
    ForEachElementChild(variants, nullptr, [&](pugi::xml_node variant) { return go = visit(model, variant); });
    return go;
  });
}

struct VariantKey {
  bool hasService;
  char service[kServiceSize];
  uint32_t subsystemId;
};

VariantKey ReadVariant(pugi::xml_node variant) {
  VariantKey key;
  pugi::xml_attribute service = variant.attribute("Service");
  key.hasService = static_cast<bool>(service);
  util::CopyCut(key.service, sizeof key.service, service.value());
  key.subsystemId = ReadHex(variant, "SubSystemID");
  return key;
}

// A present but empty "Service" still counts as a demand: it fits only a device without a driver.
// A missing one fits every device.
bool ServiceFits(bool hasService, const char* variantService, const char* deviceService) {
  return !hasService || util::AsciiEqualNoCase(variantService, deviceService);
}

// Byte for byte, both terminated: the attribute names of every variant are compared, and a
// call into the library for each would cost more than the comparison.
bool SameText(const char* a, const char* b) {
  for (; *a == *b; ++a, ++b)
    if (!*a) return true;
  return false;
}

// The zero rule is one-sided: a device with subsystem 0 fits every variant, but a variant with 0
// or no "SubSystemID" fits only such a device.
bool SubsystemFits(uint32_t variantSubsystem, uint32_t deviceSubsystem) {
  return deviceSubsystem == 0 || variantSubsystem == deviceSubsystem;
}

}  // namespace

// The prefix is matched in either letter case, the three tags only in capitals. All three must be
// present, or id is left untouched. The offsets 4 and 7 step over the tags to the digits.
bool ParsePciHardwareId(const char* text, PciDeviceId& id) {
  if (!text || !util::AsciiStartsWithNoCase(text, "PCI\\")) return false;
  const char* vendor = std::strstr(text, "VEN_");
  const char* device = std::strstr(text, "DEV_");
  const char* subsystem = std::strstr(text, "SUBSYS_");
  if (!vendor || !device || !subsystem) return false;
  id.VendorId = util::ParseHex(vendor + 4);
  id.DeviceId = util::ParseHex(device + 4);
  id.SubsystemId = util::ParseHex(subsystem + 7);
  return true;
}

bool FindChip(pugi::xml_node chips, uint32_t vendorId, uint32_t deviceId) {
  bool found = false;
  // A vendor may have several "Chip" elements, so a miss in one goes on to the next. A hit ends
  // both walks, which keeps found from being overwritten.
  ForEachElementChild(chips, "Chip", [&](pugi::xml_node chip) {
    if (ReadHex(chip, "VendorID") != vendorId) return true;
    ForEachElementChild(chip, "Dev", [&](pugi::xml_node dev) { return !(found = ReadHex(dev, "ID") == deviceId); });
    return !found;
  });
  return found;
}

ModelRecord ReadModelRecord(pugi::xml_node model) {
  ModelRecord record;
  ReadText(model, "Name", record.Name);
  ReadText(model, "Category", record.Category);
  // Only the low 16 bits are kept: 0x12345 becomes 0x2345.
  record.DefModelID = static_cast<uint16_t>(ReadHex(model, "DefModelID"));
  record.CapAudioModelID = static_cast<uint16_t>(ReadHex(model, "CapAudioModelID"));
  ReadText(model, "CustomID", record.CustomID);
  return record;
}

// Appends behind what list already holds and returns only the number added. A model is added once
// per fitting variant, so it can appear more than once.
int FindModels(pugi::xml_node chips, pugi::xml_node models, const char* hardwareId, const char* service,
               MatchList& list) {
  PciDeviceId id;
  if (!ParsePciHardwareId(hardwareId, id) || !FindChip(chips, id.VendorId, id.DeviceId)) return 0;
  if (!service) service = "";
  const int before = list.count;
  ForEachVariant(models, [&](pugi::xml_node model, pugi::xml_node variant) {
    if (list.full()) return false;
    VariantKey key = ReadVariant(variant);
    if (ServiceFits(key.hasService, key.service, service) && SubsystemFits(key.subsystemId, id.SubsystemId))
      list.items[list.count++] = ReadModelRecord(model);
    return !list.full();
  });
  return list.count - before;
}

// Keeps node handles, not copies, so the document must outlive the index. Nothing is read until
// the first look-up.
ModelIndex::ModelIndex(pugi::xml_node chips, pugi::xml_node models) : chips_(chips), models_(models) {}

void ModelIndex::ReadVendors() {
  // A flag of its own, because an empty chipVendors_ may also mean that the file has no chips.
  vendorsRead_ = true;
  ForEachElementChild(chips_, "Chip", [&](pugi::xml_node chip) {
    chipVendors_.emplace_back(ReadHex(chip, "VendorID"), chip);
    return true;
  });
  // By vendor, so that each vendor a device has costs only its own chips.
  std::stable_sort(chipVendors_.begin(), chipVendors_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
}

// Must run once per vendor, as a second run would append the same ids again; IsKnownChip sees to
// that. The entry is made before the search, so a vendor without chips is remembered too, with an
// empty list.
const std::vector<uint32_t>& ModelIndex::ReadDevicesOf(uint32_t vendorId) {
  std::vector<uint32_t>& devices = devicesOf_[vendorId];
  auto it = std::lower_bound(chipVendors_.begin(), chipVendors_.end(), vendorId,
                             [](const auto& entry, uint32_t vendor) { return entry.first < vendor; });
  for (; it != chipVendors_.end() && it->first == vendorId; ++it) {
    ForEachElementChild(it->second, "Dev", [&](pugi::xml_node dev) {
      devices.push_back(ReadHex(dev, "ID"));
      return true;
    });
  }
  std::sort(devices.begin(), devices.end());
  return devices;
}

bool ModelIndex::IsKnownChip(uint32_t vendorId, uint32_t deviceId) {
  if (!vendorsRead_) ReadVendors();
  auto known = devicesOf_.find(vendorId);
  const std::vector<uint32_t>& devices = known != devicesOf_.end() ? known->second : ReadDevicesOf(vendorId);
  return std::binary_search(devices.begin(), devices.end(), deviceId);
}

// Returns the query's index in queries_; devices with the same subsystem and service, letter case
// aside, get the same one. The key starts with the four raw bytes of the subsystem, a fixed
// length, so no two pairs can run together into one key.
int ModelIndex::AddQuery(uint32_t subsystemId, const char* service) {
  std::string folded = service ? service : "";
  util::AsciiLowerInPlace(folded);
  std::string key(reinterpret_cast<const char*>(&subsystemId), sizeof subsystemId);
  key += folded;
  auto [it, inserted] = queryByKey_.try_emplace(std::move(key), static_cast<int>(queries_.size()));
  if (inserted) queries_.push_back(Query{subsystemId, std::move(folded), {}, false});
  return it->second;
}

// The list must have room, since nothing is checked before the write. Returns false when this
// record filled it, and openQueries drops at that moment only, so each query is counted off once.
bool ModelIndex::Append(int q, pugi::xml_node model, int& openQueries) {
  MatchList& list = queries_[static_cast<size_t>(q)].list;
  list.items[list.count++] = ReadModelRecord(model);
  if (!list.full()) return true;
  --openQueries;
  return false;
}

void ModelIndex::Offer(Group& group, bool hasService, const std::string& service, pugi::xml_node model,
                       int& openQueries) {
  if (hasService) {
    // Within a group the subsystem is the same and services are unique, so at most one query can
    // fit. Full queries stay in byService, hence the test before Append.
    auto it = group.byService.find(service);
    if (it != group.byService.end() && !queries_[static_cast<size_t>(it->second)].list.full())
      Append(it->second, model, openQueries);
    return;
  }
  // A variant without "Service" fits every query of the group; full ones leave it for good.
  for (size_t i = 0; i < group.open.size();) {
    int q = group.open[i];
    // A query may have been filled through byService while still in open; it is dropped here
    // without being counted off again. The last item takes the freed place and i stays, so that
    // item is looked at next. Order in open does not matter, as each query has its own list.
    if (queries_[static_cast<size_t>(q)].list.full() || !Append(q, model, openQueries)) {
      group.open[i] = group.open.back();
      group.open.pop_back();
    } else {
      ++i;
    }
  }
}

// Answers all queries added since the last call in a single walk of the models. With nothing new
// it returns before the walk, so calling it for a repeated query costs little.
void ModelIndex::Resolve() {
  Group anySubsystem;  // the queries of subsystem 0: every variant's subsystem fits them
  std::unordered_map<uint32_t, Group> bySubsystem;
  int openQueries = 0;
  for (size_t q = 0; q < queries_.size(); ++q) {
    Query& query = queries_[q];
    if (query.resolved) continue;
    query.resolved = true;
    Group& group = query.subsystemId == 0 ? anySubsystem : bySubsystem[query.subsystemId];
    group.open.push_back(static_cast<int>(q));
    group.byService.emplace(query.service, static_cast<int>(q));
    ++openQueries;
  }
  if (openQueries == 0) return;

  std::string service;  // one buffer for every variant's folded service
  ForEachVariant(models_, [&](pugi::xml_node model, pugi::xml_node variant) {
    // Both attributes in one pass over the variant's attributes; the first of a name counts.
    pugi::xml_attribute serviceAttribute, subsystemAttribute;
    for (pugi::xml_attribute a = variant.first_attribute(); a; a = a.next_attribute()) {
      const char* name = a.name();
      // Skips most other names on one character; the comparisons below then start at the second.
      if (name[0] != 'S') continue;
      if (!serviceAttribute && SameText(name + 1, "ervice"))
        serviceAttribute = a;
      else if (!subsystemAttribute && SameText(name + 1, "ubSystemID"))
        subsystemAttribute = a;
    }
    // Most variants fit no device's subsystem: their service is never looked at.
    const uint32_t subsystemId = subsystemAttribute ? util::ParseHex(subsystemAttribute.value()) : 0;
    Group* fitting = nullptr;
    // Queries of subsystem 0 are never in bySubsystem, so a variant with 0 needs no look-up there.
    if (subsystemId != 0 && !bySubsystem.empty()) {
      auto it = bySubsystem.find(subsystemId);
      if (it != bySubsystem.end()) fitting = &it->second;
    }
    const bool anyFits = !anySubsystem.byService.empty();
    if (!anyFits && !fitting) return true;
    const bool hasService = static_cast<bool>(serviceAttribute);
    if (hasService) {
      const char* text = serviceAttribute.value();
      service.assign(text, util::CutLength(text, kServiceSize));
      util::AsciiLowerInPlace(service);
    }
    // No query is in both groups, so a variant cannot reach the same list twice.
    if (anyFits) Offer(anySubsystem, hasService, service, model, openQueries);
    if (fitting) Offer(*fitting, hasService, service, model, openQueries);
    // Once every list is full, the rest of the file cannot change a result.
    return openQueries > 0;
  });
}

int ModelIndex::FindModels(const char* hardwareId, const char* service, MatchList& list) {
  PciDeviceId id;
  // An unknown chip leaves here, before it can add a query or cause a walk.
  if (!ParsePciHardwareId(hardwareId, id) || !IsKnownChip(id.VendorId, id.DeviceId)) return 0;
  const int query = AddQuery(id.SubsystemId, service);
  Resolve();
  // The first items of the full list are what a list with less room takes.
  const MatchList& matches = Matches(query);
  const int before = list.count;
  for (int i = 0; i < matches.count && !list.full(); ++i) list.items[list.count++] = matches.items[i];
  return list.count - before;
}

}  // namespace zantrix::hwid
