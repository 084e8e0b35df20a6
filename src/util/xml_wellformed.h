// What pugixml lets through but a conforming XML reader refuses: more than one document
// element, text beside the document element, and an attribute given twice.
#pragma once

#include <cstddef>
#include <cstdint>

#include <pugixml.hpp>

namespace zantrix::util {

// The parse option these checks need: without it pugixml drops text beside the document
// element unseen. It also lets a document without any element parse, which
// HasOneDocumentElement then refuses.
inline constexpr unsigned kWellFormedParseOption = pugi::parse_fragment;

// Parses bytes (from pugixml's allocator; freed here, whatever the result) into document.
// In place only when the caller vouches for two things: bytes[size] is a byte of the buffer
// (its value does not matter), and the bytes are valid UTF-8 without a zero byte, so that
// pugixml reads them as UTF-8 or converts them from Latin-1 and never as UTF-16 or UTF-32,
// which a byte more would change. The parse then sees exactly what a copy with a terminator
// would give it. Otherwise the parse works on a copy: pugixml parsing a buffer in place that
// has no room for a terminator takes its last byte for one and then loses bytes unseen:
// "<Root/>x" parses as "<Root/>", and "<Root/" followed by a zero byte and anything ending
// in '>' parses as "<Root/>".
pugi::xml_parse_result ParseTakingBuffer(pugi::xml_document& document, void* bytes, size_t size, unsigned options,
                                         bool inPlace = false);

// What one pass over the bytes of a document finds of its start tags, before they are
// parsed: the first that gives an attribute name twice, and each tag's name (for visit).
struct StartTagScan {
  // The whole text was followed. False when it holds something the scan does not follow (a
  // document type declaration, a tag the parser refuses too): the parsed tree must be
  // walked instead, since a duplicate may lie beyond.
  bool complete = false;
  // The byte offset of the name of the first start tag that gives an attribute name twice;
  // -1 when none does (as far as the scan went).
  ptrdiff_t duplicateAt = -1;
};

// Called with each start tag's name (not terminated) and its byte offset, in document
// order, until it returns false.
using StartTagVisit = bool (*)(void* context, const char* name, size_t length, size_t offset);

// For bytes that a parser took as UTF-8 (or an ASCII-compatible encoding): on a document the
// parser accepts, finds the same start tags and attribute names as its tree holds, so
// duplicateAt < 0 with complete set means no element of the tree has an attribute twice.
// data[size] must be a zero (nothing is scanned otherwise), and the text must hold no zero
// of its own, which ends a parse early (valid UTF-8 by IsValidUtf8 holds none); any bytes
// are safe to scan all the same.
StartTagScan ScanStartTags(const char* data, size_t size, StartTagVisit visit = nullptr, void* context = nullptr);

// True when element carries some attribute name more than once.
bool HasDuplicateAttribute(pugi::xml_node element);

// True when the document's top level holds exactly one element and no text (comments,
// processing instructions and the document type may stand beside it). The document must
// have been parsed with kWellFormedParseOption.
bool HasOneDocumentElement(const pugi::xml_document& document);

// Both checks, the second over every element of the tree; no recursion, whatever the depth.
bool IsWellFormed(const pugi::xml_document& document);

}  // namespace zantrix::util
