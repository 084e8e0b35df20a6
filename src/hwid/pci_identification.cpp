#include "hwid/pci_identification.h"

#include <algorithm>
#include <cstring>

#include "hwid/model_xml.h"

namespace zantrix::hwid {
namespace {

// The board variants of the models, in document order: the element children of each
// "Model"'s first "Chips". visit(model, variant) returns false to stop.
template <typename Visit>
void ForEachVariant(pugi::xml_node models, Visit&& visit) {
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
  CopyField(key.service, sizeof key.service, service.value());
  key.subsystemId = ReadHex(variant, "SubSystemID");
  return key;
}

bool ServiceFits(bool hasService, const char* variantService, const char* deviceService) {
  return !hasService || AsciiEqualNoCase(variantService, deviceService);
}

bool SubsystemFits(uint32_t variantSubsystem, uint32_t deviceSubsystem) {
  return deviceSubsystem == 0 || variantSubsystem == deviceSubsystem;
}

uint64_t ChipKey(uint32_t vendorId, uint32_t deviceId) { return (uint64_t{vendorId} << 32) | deviceId; }

}  // namespace

bool ParsePciHardwareId(const char* text, PciDeviceId& id) {
  if (!text || std::strlen(text) < 4) return false;
  const char prefix[5] = {text[0], text[1], text[2], text[3], '\0'};
  if (!AsciiEqualNoCase(prefix, "PCI\\")) return false;
  const char* vendor = std::strstr(text, "VEN_");
  const char* device = std::strstr(text, "DEV_");
  const char* subsystem = std::strstr(text, "SUBSYS_");
  if (!vendor || !device || !subsystem) return false;
  id.VendorId = ParseHex(vendor + 4);
  id.DeviceId = ParseHex(device + 4);
  id.SubsystemId = ParseHex(subsystem + 7);
  return true;
}

bool FindChip(pugi::xml_node chips, uint32_t vendorId, uint32_t deviceId) {
  bool found = false;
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
  record.DefModelID = static_cast<uint16_t>(ReadHex(model, "DefModelID"));
  record.CapAudioModelID = static_cast<uint16_t>(ReadHex(model, "CapAudioModelID"));
  ReadText(model, "CustomID", record.CustomID);
  return record;
}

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

ModelIndex::ModelIndex(pugi::xml_node chips, pugi::xml_node models) : chips_(chips), models_(models) {}

void ModelIndex::ReadVendors() {
  vendorsRead_ = true;
  ForEachElementChild(chips_, "Chip", [&](pugi::xml_node chip) {
    chipVendors_.emplace_back(ReadHex(chip, "VendorID"), chip);
    return true;
  });
}

void ModelIndex::ReadDevicesOf(uint32_t vendorId) {
  vendorsDone_.insert(vendorId);
  for (const auto& [vendor, chip] : chipVendors_) {
    if (vendor != vendorId) continue;
    ForEachElementChild(chip, "Dev", [&](pugi::xml_node dev) {
      knownChips_.insert(ChipKey(vendorId, ReadHex(dev, "ID")));
      return true;
    });
  }
}

bool ModelIndex::IsKnownChip(uint32_t vendorId, uint32_t deviceId) {
  if (!vendorsRead_) ReadVendors();
  if (!vendorsDone_.count(vendorId)) ReadDevicesOf(vendorId);
  return knownChips_.count(ChipKey(vendorId, deviceId)) != 0;
}

void ModelIndex::ReadVariants() {
  variantsRead_ = true;
  ForEachVariant(models_, [&](pugi::xml_node model, pugi::xml_node variant) {
    pugi::xml_attribute service = variant.attribute("Service");
    Variant v{model, ReadHex(variant, "SubSystemID"), static_cast<bool>(service), service.value(), 0};
    v.serviceLength = CutLength(v.service, kServiceSize);
    bySubsystem_.emplace_back(v.subsystemId, static_cast<uint32_t>(variants_.size()));
    variants_.push_back(v);
    return true;
  });
  std::sort(bySubsystem_.begin(), bySubsystem_.end());
}

bool ModelIndex::Append(const Variant& variant, const char* service, size_t serviceLength,
                        MatchList& list) const {
  if (!variant.hasService ||
      (variant.serviceLength == serviceLength && AsciiEqualNoCase(variant.service, service, serviceLength)))
    list.items[list.count++] = ReadModelRecord(variant.model);
  return !list.full();
}

int ModelIndex::FindModels(const char* hardwareId, const char* service, MatchList& list) {
  PciDeviceId id;
  if (!ParsePciHardwareId(hardwareId, id) || !IsKnownChip(id.VendorId, id.DeviceId)) return 0;
  if (list.full()) return 0;
  if (!variantsRead_) ReadVariants();
  if (!service) service = "";
  const size_t serviceLength = std::strlen(service);
  const int before = list.count;
  if (id.SubsystemId == 0) {
    // Every variant fits by its subsystem id; only the service sorts them out.
    for (const Variant& variant : variants_)
      if (!Append(variant, service, serviceLength, list)) break;
  } else {
    auto it = std::lower_bound(bySubsystem_.begin(), bySubsystem_.end(), std::make_pair(id.SubsystemId, 0u));
    for (; it != bySubsystem_.end() && it->first == id.SubsystemId; ++it)
      if (!Append(variants_[it->second], service, serviceLength, list)) break;
  }
  return list.count - before;
}

}  // namespace zantrix::hwid
