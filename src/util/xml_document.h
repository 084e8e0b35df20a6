// Creation of XML documents, behind an interface so that tests can make it fail and the
// "XML library missing" paths stay reachable.
#pragma once

#include <memory>

#include <pugixml.hpp>

namespace zantrix::util {

class XmlDocumentFactory {
 public:
  virtual ~XmlDocumentFactory() = default;
  // A new empty document, or null when no document can be created.
  virtual std::unique_ptr<pugi::xml_document> Create() const { return std::make_unique<pugi::xml_document>(); }
};

// Creates documents; never fails.
const XmlDocumentFactory& DefaultXmlDocumentFactory();

}  // namespace zantrix::util
