// What pugixml lets through but a conforming XML reader refuses: more than one document
// element, text beside the document element, and an attribute given twice.
#pragma once

#include <pugixml.hpp>

namespace zantrix::util {

// The parse option these checks need: without it pugixml drops text beside the document
// element unseen. It also lets a document without any element parse, which
// HasOneDocumentElement then refuses.
inline constexpr unsigned kWellFormedParseOption = pugi::parse_fragment;

// True when element carries some attribute name more than once.
bool HasDuplicateAttribute(pugi::xml_node element);

// True when the document's top level holds exactly one element and no text (comments,
// processing instructions and the document type may stand beside it). The document must
// have been parsed with kWellFormedParseOption.
bool HasOneDocumentElement(const pugi::xml_document& document);

// Both checks, the second over every element of the tree; no recursion, whatever the depth.
bool IsWellFormed(const pugi::xml_document& document);

}  // namespace zantrix::util
