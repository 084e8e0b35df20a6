#include "util/xml_wellformed.h"

#include <bit>
#include <cstring>
#include <string_view>
#include <unordered_set>

namespace zantrix::util {

namespace {

// Whether an attribute handle refers to something, without a call into the library: the
// model file's walk asks this for each of tens of thousands of elements.
static_assert(sizeof(pugi::xml_attribute) == sizeof(void*));
bool Refers(pugi::xml_attribute attribute) { return std::bit_cast<const void*>(attribute) != nullptr; }

// node itself when it is an element, else its next element sibling; null when none.
pugi::xml_node ElementFrom(pugi::xml_node node) {
  while (node && node.type() != pugi::node_element) node = node.next_sibling();
  return node;
}

}  // namespace

pugi::xml_parse_result ParseTakingBuffer(pugi::xml_document& document, void* bytes, size_t size, unsigned options) {
  // load_buffer works on a copy of its own with room for the terminator.
  pugi::xml_parse_result result = document.load_buffer(bytes, size, options);
  if (bytes) pugi::get_memory_deallocation_function()(bytes);
  return result;
}

bool HasDuplicateAttribute(pugi::xml_node element) {
  // Linear for the usual handful of attributes, a set beyond that: an element with
  // thousands of attributes must not cost a quadratic number of comparisons.
  constexpr int kFew = 16;
  pugi::xml_attribute first = element.first_attribute();
  if (!Refers(first) || !Refers(first.next_attribute())) return false;
  const char* few[kFew];
  int count = 0;
  std::unordered_set<std::string_view> many;
  for (pugi::xml_attribute a = first; Refers(a); a = a.next_attribute()) {
    const char* name = a.name();
    if (count < kFew) {
      for (int i = 0; i < count; ++i)
        if (few[i][0] == name[0] && std::strcmp(few[i], name) == 0) return true;
      few[count++] = name;
      if (count == kFew) many.insert(few, few + kFew);
    } else if (!many.insert(name).second) {
      return true;
    }
  }
  return false;
}

bool HasOneDocumentElement(const pugi::xml_document& document) {
  int elements = 0;
  for (pugi::xml_node top = document.first_child(); top; top = top.next_sibling()) {
    switch (top.type()) {
      case pugi::node_element:
        ++elements;
        break;
      case pugi::node_pcdata:
      case pugi::node_cdata:
        return false;
      default:
        break;
    }
  }
  return elements == 1;
}

bool IsWellFormed(const pugi::xml_document& document) {
  if (!HasOneDocumentElement(document)) return false;
  // Depth first through the elements, climbing back by parent links.
  const pugi::xml_node root = document.document_element();
  pugi::xml_node n = root;
  for (;;) {
    if (HasDuplicateAttribute(n)) return false;
    if (pugi::xml_node child = ElementFrom(n.first_child())) {
      n = child;
      continue;
    }
    for (;;) {
      if (n == root) return true;
      if (pugi::xml_node sibling = ElementFrom(n.next_sibling())) {
        n = sibling;
        break;
      }
      n = n.parent();
    }
  }
}

}  // namespace zantrix::util
