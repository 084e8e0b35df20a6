// What pugixml lets through but a conforming XML reader refuses: more than one document
// element, text beside the document element, and an attribute given twice.
#pragma once

#include <cstddef>

#include <pugixml.hpp>

namespace zantrix::util {

// The parse option these checks need: without it pugixml drops text beside the document
// element unseen. It also lets a document without any element parse, which
// HasOneDocumentElement then refuses.
inline constexpr unsigned kWellFormedParseOption = pugi::parse_fragment;

// Parses bytes (from pugixml's allocator; freed here, whatever the result) into document.
// Never in place: pugixml parsing a buffer in place that has no room for a terminator takes
// its last byte for one and then loses bytes unseen: "<Root/>x" parses as "<Root/>", and
// "<Root/" followed by a zero byte and anything ending in '>' parses as "<Root/>".
pugi::xml_parse_result ParseTakingBuffer(pugi::xml_document& document, void* bytes, size_t size, unsigned options);

// True when element carries some attribute name more than once.
bool HasDuplicateAttribute(pugi::xml_node element);

// True when the document's top level holds exactly one element and no text (comments,
// processing instructions and the document type may stand beside it). The document must
// have been parsed with kWellFormedParseOption.
bool HasOneDocumentElement(const pugi::xml_document& document);

// Both checks, the second over every element of the tree; no recursion, whatever the depth.
bool IsWellFormed(const pugi::xml_document& document);

}  // namespace zantrix::util
