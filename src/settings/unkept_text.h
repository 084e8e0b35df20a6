// What of a settings file the document read from it does not hold as the file says it.
// pugixml turns every encoding into UTF-8 as it reads: it drops a UTF-16 surrogate without
// its pair and a last byte that makes no whole unit, passes a UTF-32 value that is no
// character on as bytes that are no UTF-8, and ends a text at a zero character, written as
// such or as a character reference (which it reads modulo 2^32). A save would write the
// document, so what it lost would be gone from the file too.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <pugixml.hpp>

namespace zantrix::settings {

struct UnkeptText {
  std::string what;  // in words
  int line = 1;      // where, both from 1, counted in characters of the file's encoding
  int column = 1;
};

// The first such character in bytes read as encoding (the encoding pugixml reported for
// them); nothing when the document holds all of it. References are looked for everywhere,
// also in comments where they are none: a copy too many costs nothing.
std::optional<UnkeptText> FindUnkeptText(std::string_view bytes, pugi::xml_encoding encoding);

}  // namespace zantrix::settings
