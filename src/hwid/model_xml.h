// How the model file is read: element names without regard to ASCII letter case, the walk
// of element children that a comment or text ends, numbers in hex and decimal, and texts cut
// to the fields they land in. No helper recurses, so the depth of a file costs no stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include <pugixml.hpp>

namespace zantrix::hwid {

// The element's name equals name without regard to ASCII letter case.
bool IsElementNamed(pugi::xml_node node, const char* name);

// Calls visit(child) for the element children of parent named name (every name when name is
// null), from the first child on. The first child that is not an element ends the walk, and
// so does visit returning false.
template <typename Visit>
void ForEachElementChild(pugi::xml_node parent, const char* name, Visit&& visit) {
  for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) return;
    if (name && !IsElementNamed(child, name)) continue;
    if (!visit(child)) return;
  }
}

// The first element named name anywhere below root, in document order; null when none.
pugi::xml_node FirstDescendant(pugi::xml_node root, const char* name);

// The attribute read as hex (util::ParseHex: a value beyond 32 bits gives 0xFFFFFFFF, so
// that it matches no real id); a missing attribute gives 0.
uint32_t ReadHex(pugi::xml_node element, const char* attribute);

// Decimal: leading white space, an optional sign, digits up to the first other character.
// No digit gives 0; a value beyond 32 bits gives nothing (it equals no version).
std::optional<int32_t> ParseDecimal(const char* text);
// The attribute read as decimal; a missing attribute gives 0.
std::optional<int32_t> ReadDecimal(pugi::xml_node element, const char* attribute);

// The attribute's text cut to its field (util::CopyCut: never half a UTF-8 character); a
// missing attribute gives an empty field.
void ReadText(pugi::xml_node element, const char* attribute, char* dest, size_t size);
template <size_t N>
void ReadText(pugi::xml_node element, const char* attribute, char (&dest)[N]) {
  ReadText(element, attribute, dest, N);
}

// The flags of a "Function" text: its first four characters by position, 'V' 'A' 'R' 'C'.
// With a custom id 'R' gives 0x4 and 'C' 0x8; without one the two are swapped.
uint32_t FunctionFlags(const char* function, bool withCustomId);

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates, at most
// U+10FFFF) without a zero byte, which no XML text may hold.
bool IsValidUtf8(const char* data, size_t size);

}  // namespace zantrix::hwid
