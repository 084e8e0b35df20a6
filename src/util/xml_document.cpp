/*
 * Holds one shared factory, built on the first call.
 */
#include "util/xml_document.h"

namespace zantrix::util {

const XmlDocumentFactory& DefaultXmlDocumentFactory() {
  static const XmlDocumentFactory factory;
  return factory;
}

}  // namespace zantrix::util
