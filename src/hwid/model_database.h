// The model database: the loaded model file, the card-manager look-ups it answers and the two
// tables that the PCI scan fills (identified models, one card-manager entry per category).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "hwid/keyed_table.h"
#include "hwid/model_records.h"

namespace zantrix::platform {
class Prompts;
}
namespace zantrix::util {
class XmlDocumentFactory;
}

namespace zantrix::hwid {

// What the last LoadModelFile found, for those who must say why a file did not load.
enum class ModelLoadStatus {
  kNotLoaded,  // no load tried yet
  kLoaded,
  kNoXmlLibrary,    // no XML document could be made
  kMissing,         // no such file
  kNotRegularFile,  // a folder, a pipe, a device
  kUnreadable,      // there, but it cannot be read (detail: the system's text)
  kNotXml,          // the parser refused it, or it breaks a rule the parser lets through
  kNoSections,      // "Chips", "Models" or "Categorys" is missing (detail names which)
  kNoMemory,
};

struct ModelLoadResult {
  ModelLoadStatus status = ModelLoadStatus::kNotLoaded;
  std::string detail;  // what is wrong, in words; empty when loaded
  int line = 0;        // kNotXml: where, both from 1; 0 when unknown
  int column = 0;
};

// What the program knows of a loaded file, counted by the same walks identification makes:
// a comment that ends a walk early also ends the count.
struct ModelFileCounts {
  int chips = 0;       // "Chip" elements of "Chips"
  int deviceIds = 0;   // "Dev" elements of those
  int models = 0;      // "Model" elements of "Models"
  int categories = 0;  // "Category" elements of "Categorys"
};

// One PCI device as ScanPciDevices met it.
struct ScannedDevice {
  std::string address;              // the sysfs entry's name, "0000:03:00.0"
  std::string hardwareId;           // "PCI\VEN_...", as matched
  std::string service;              // the bound driver; empty when none
  bool knownChip = false;           // its vendor and device id name a "Chip": it was matched
  std::vector<ModelRecord> models;  // what it was matched to, in match order
};

// Filled by ScanPciDevices when asked for (ModelDatabase::ReportScanTo).
struct PciScanReport {
  bool listed = false;  // the device list could be made
  std::vector<ScannedDevice> devices;
};

// The operations of the model database, in their fixed slot order. The scan looks up card
// managers through this interface, so a derived database sees every look-up.
class ModelDatabaseInterface {
 public:
  virtual ~ModelDatabaseInterface() = default;  // 0
  // 1 when the file was loaded and holds "Chips", "Models" and "Categorys"; 0 otherwise.
  virtual int32_t LoadModelFile(const char* fileName) = 0;  // 1
  // Identifies the PCI devices and fills the tables. 1 when the device list was made, 0
  // when it could not be made or no model file is loaded.
  virtual int32_t ScanPciDevices(int32_t version) = 0;  // 2
  // Fill entry (passed in zeroed) for a category's "API" of this version. 1 found, 0 not.
  virtual int32_t FindCardManager(const char* category, int32_t version, CardManagerEntry& entry) = 0;  // 3
  virtual int32_t FindCardManagerForCustomId(const char* category, int32_t version, const char* customId,
                                             CardManagerEntry& entry) = 0;  // 4
};

class ModelDatabase : public ModelDatabaseInterface {
 public:
  static constexpr const char* kNoXmlText = "Can't Create XML DOM Object\n Install MSXML 3.0 or higher";
  static constexpr const char* kNoXmlCaption = "Error";

  // xml creates the document; prompts (may be null: nothing is shown) answers the message
  // box; the PCI devices are read below sysfsRoot. Not owned; they must outlive the database.
  ModelDatabase(const util::XmlDocumentFactory& xml, platform::Prompts* prompts, std::string sysfsRoot);
  ~ModelDatabase() override;
  ModelDatabase(const ModelDatabase&) = delete;
  ModelDatabase& operator=(const ModelDatabase&) = delete;

  int32_t LoadModelFile(const char* fileName) override;
  int32_t ScanPciDevices(int32_t version) override;
  int32_t FindCardManager(const char* category, int32_t version, CardManagerEntry& entry) override;
  int32_t FindCardManagerForCustomId(const char* category, int32_t version, const char* customId,
                                     CardManagerEntry& entry) override;

  // Filled by ScanPciDevices only; read in ascending key order by the pages.
  const ModelTable& modelTable() const { return modelTable_; }
  const CardManagerTable& cardManagerTable() const { return cardManagerTable_; }

  // Why the last load did or did not succeed.
  const ModelLoadResult& loadResult() const { return loadResult_; }
  // Counts of the loaded file; all 0 before a load succeeded.
  ModelFileCounts CountEntries() const;
  // From then on ScanPciDevices also tells report (not owned; null stops it) about every
  // device it lists. The tables it fills are the same either way.
  void ReportScanTo(PciScanReport* report) { scanReport_ = report; }

  // The three elements of the loaded file; null before a load succeeded.
  pugi::xml_node chipsElement() const { return chips_; }
  pugi::xml_node modelsElement() const { return models_; }
  pugi::xml_node categoriesElement() const { return categories_; }

 private:
  // The "API" element of category and version, or null.
  pugi::xml_node FindApi(const char* category, int32_t version) const;

  const util::XmlDocumentFactory& xml_;
  platform::Prompts* prompts_;  // Not owned.
  std::string sysfsRoot_;

  std::unique_ptr<pugi::xml_document> document_;
  pugi::xml_node chips_;
  pugi::xml_node models_;
  pugi::xml_node categories_;

  ModelTable modelTable_;
  CardManagerTable cardManagerTable_;
  ModelLoadResult loadResult_;
  PciScanReport* scanReport_ = nullptr;  // Not owned.
};

// The model file loaded the way the program reads it: comments and processing instructions
// kept as nodes (they end a walk of element children), white space between elements dropped.
// As a fragment, so that text outside the document element stays visible and is refused.
inline constexpr unsigned kModelFileParseFlags =
    pugi::parse_default | pugi::parse_comments | pugi::parse_pi | pugi::parse_fragment;

}  // namespace zantrix::hwid
