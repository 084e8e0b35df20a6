// Finding a setting or a section by name below a store's element. The rule is a walk over
// every element of that element name below the store's element, in document order, taking
// the first whose "Name" matches without regard to ASCII letter case. ScanForName is that
// walk; NameIndex gives the same answers without walking the document on every lookup.
#pragma once

#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <pugixml.hpp>

namespace zantrix::settings {

inline constexpr const char* kSettingElement = "Setting";
inline constexpr const char* kSectionElement = "Settings";
inline constexpr const char* kNameAttribute = "Name";

// The plain walk: the first element called elementName strictly below root, in document
// order, whose "Name" equals name; empty when there is none. An element without "Name"
// never matches.
pugi::xml_node ScanForName(pugi::xml_node root, const char* elementName, std::string_view name);

// An index over the "Setting" and "Settings" elements of one document. It is built on the
// first lookup and kept up to date by Appended(); the document must change only through
// the stores that own this index.
class NameIndex {
 public:
  enum Kind { kSetting = 0, kSection = 1 };

  explicit NameIndex(const pugi::xml_document& document) : document_(document) {}

  // The same answer as ScanForName(root, element name of kind, name).
  pugi::xml_node Find(pugi::xml_node root, Kind kind, std::string_view name);
  // child was just appended as the last child of its parent and carries its "Name".
  void Appended(pugi::xml_node child, Kind kind);
  // Throws the index away; the next lookup builds it again.
  void Invalidate() { built_ = false; }

 private:
  struct Hash {
    size_t operator()(std::string_view s) const;
  };
  struct Equal {
    bool operator()(std::string_view a, std::string_view b) const;
  };
  // Every element of one kind and one name, in document order. Most names occur once, so
  // the first is kept apart and the rest allocate only when there are more.
  struct Entries {
    pugi::xml_node first;
    std::vector<pugi::xml_node> more;
  };
  // Keys point into the "Name" values of the elements themselves, which the stores never
  // change once set.
  using Map = std::unordered_map<std::string_view, Entries, Hash, Equal>;

  void Build();
  void Add(Map& map, pugi::xml_node node);

  const pugi::xml_document& document_;
  Map maps_[2];
  bool built_ = false;
};

}  // namespace zantrix::settings
