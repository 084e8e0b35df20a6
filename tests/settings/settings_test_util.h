// Small helpers shared by the settings tests.
#pragma once

#include <pugixml.hpp>

#include <memory>
#include <string>

#include "util/xml_document.h"

namespace zantrix::test {

// A factory that cannot create documents, as on a machine without the XML library.
class NoXmlFactory final : public util::XmlDocumentFactory {
 public:
  std::unique_ptr<pugi::xml_document> Create() const override { return nullptr; }
};

// The first "Setting" element called name (exact spelling) in a file on disk; empty when
// the file does not parse or holds no such setting. The document must outlive the node.
inline pugi::xml_node SettingOnDisk(pugi::xml_document& doc, const std::string& path, const std::string& name) {
  if (!doc.load_file(path.c_str())) return {};
  return doc.select_node(("//Setting[@Name='" + name + "']").c_str()).node();
}

}  // namespace zantrix::test
