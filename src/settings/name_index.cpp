#include "settings/name_index.h"

#include <cstring>

#include "settings/setting_codec.h"

namespace zantrix::settings {

namespace {

// The next element after node in document order, staying inside root; no recursion, so
// any depth of nesting is walked.
pugi::xml_node NextElement(pugi::xml_node node, pugi::xml_node root) {
  if (pugi::xml_node child = node.first_child()) {
    for (; child; child = child.next_sibling())
      if (child.type() == pugi::node_element) return child;
  }
  for (pugi::xml_node n = node; n && n != root; n = n.parent()) {
    for (pugi::xml_node s = n.next_sibling(); s; s = s.next_sibling())
      if (s.type() == pugi::node_element) return s;
  }
  return {};
}

// node lies strictly below root.
bool IsBelow(pugi::xml_node node, pugi::xml_node root) {
  for (pugi::xml_node n = node.parent(); n; n = n.parent())
    if (n == root) return true;
  return false;
}

}  // namespace

pugi::xml_node ScanForName(pugi::xml_node root, const char* elementName, std::string_view name) {
  for (pugi::xml_node n = NextElement(root, root); n; n = NextElement(n, root)) {
    if (std::strcmp(n.name(), elementName) != 0) continue;
    pugi::xml_attribute a = n.attribute(kNameAttribute);
    if (a && NameEquals(a.value(), name)) return n;
  }
  return {};
}

size_t NameIndex::Hash::operator()(std::string_view s) const { return NameHash(s); }
bool NameIndex::Equal::operator()(std::string_view a, std::string_view b) const { return NameEquals(a, b); }

void NameIndex::Add(Map& map, pugi::xml_node node) {
  pugi::xml_attribute a = node.attribute(kNameAttribute);
  if (!a) return;
  auto [it, inserted] = map.try_emplace(std::string_view(a.value()));
  if (inserted)
    it->second.first = node;
  else
    it->second.more.push_back(node);
}

void NameIndex::Build() {
  for (Map& map : maps_) map.clear();
  pugi::xml_node root = document_.document_element();
  // The document element itself is below no store's element, so it is never an answer.
  for (pugi::xml_node n = root ? NextElement(root, root) : pugi::xml_node(); n; n = NextElement(n, root)) {
    const char* name = n.name();
    if (std::strcmp(name, kSettingElement) == 0)
      Add(maps_[kSetting], n);
    else if (std::strcmp(name, kSectionElement) == 0)
      Add(maps_[kSection], n);
  }
  built_ = true;
}

pugi::xml_node NameIndex::Find(pugi::xml_node root, Kind kind, std::string_view name) {
  if (!built_) Build();
  const Map& map = maps_[kind];
  auto it = map.find(name);
  if (it == map.end()) return {};
  const Entries& entries = it->second;
  // Every entry lies below the document element, so a file store takes the first.
  bool wholeDocument = root == document_.document_element();
  if (wholeDocument || IsBelow(entries.first, root)) return entries.first;
  for (pugi::xml_node n : entries.more)
    if (IsBelow(n, root)) return n;
  return {};
}

void NameIndex::Appended(pugi::xml_node child, Kind kind) {
  if (!built_) return;  // built from the document as it is then
  pugi::xml_attribute a = child.attribute(kNameAttribute);
  if (!a) return;
  Map& map = maps_[kind];
  auto it = map.find(std::string_view(a.value()));
  if (it == map.end()) {
    map.try_emplace(std::string_view(a.value())).first->second.first = child;
    return;
  }
  // The child goes last in document order when nothing follows it or any of its ancestors
  // inside the document element; elsewhere its place among namesakes would take a walk,
  // and rebuilding on the next lookup costs no more than that.
  pugi::xml_node top = document_.document_element();
  for (pugi::xml_node n = child; n && n != top; n = n.parent()) {
    if (n.next_sibling()) {
      built_ = false;
      return;
    }
  }
  it->second.more.push_back(child);
}

}  // namespace zantrix::settings
