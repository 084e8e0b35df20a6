// The model database: the loaded model file, the card-manager look-ups it answers and the two
// tables that the PCI scan fills (identified models, one card-manager entry per category).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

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
};

// The model file loaded the way the program reads it: comments and processing instructions
// kept as nodes (they end a walk of element children), white space between elements dropped.
// As a fragment, so that text outside the document element stays visible and is refused.
inline constexpr unsigned kModelFileParseFlags =
    pugi::parse_default | pugi::parse_comments | pugi::parse_pi | pugi::parse_fragment;

}  // namespace zantrix::hwid
