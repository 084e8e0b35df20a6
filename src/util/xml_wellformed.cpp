#include "util/xml_wellformed.h"

#include <string.h>

#include <array>
#include <bit>
#include <cstdint>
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

pugi::xml_parse_result ParseTakingBuffer(pugi::xml_document& document, void* bytes, size_t size, unsigned options,
                                         bool inPlace) {
  if (inPlace && bytes) {
    // The byte after the text becomes the terminator the parser writes over the last one.
    static_cast<char*>(bytes)[size] = '\0';
    return document.load_buffer_inplace_own(bytes, size + 1, options);
  }
  // load_buffer works on a copy of its own with room for the terminator.
  pugi::xml_parse_result result = document.load_buffer(bytes, size, options);
  if (bytes) pugi::get_memory_deallocation_function()(bytes);
  return result;
}

namespace {

// The names of one element's attributes: linear for the usual handful, a set beyond that,
// so that an element with thousands of attributes does not cost a quadratic number of
// comparisons.
class NameSet {
 public:
  void Clear() {
    if (count_ == kFew) many_.clear();
    count_ = 0;
  }
  // False when name was there already.
  bool Add(std::string_view name) {
    if (count_ < kFew) {
      for (int i = 0; i < count_; ++i)
        if (few_[i].size() == name.size() && few_[i][0] == name[0] && few_[i] == name) return false;
      few_[count_++] = name;
      if (count_ == kFew) many_.insert(few_, few_ + kFew);
      return true;
    }
    return many_.insert(name).second;
  }

 private:
  static constexpr int kFew = 16;
  std::string_view few_[kFew];
  int count_ = 0;
  std::unordered_set<std::string_view> many_;
};

// What ends a run of the scan, by byte: the scan looks each byte up once.
enum : uint8_t {
  kSpace = 1,          // the parser's white space
  kEndsTagName = 2,    // white space, '/', '>' and the terminating zero
  kEndsAttribute = 4,  // those, '=', quotes and '<'
};
constexpr std::array<uint8_t, 256> MakeByteClasses() {
  std::array<uint8_t, 256> classes{};
  for (unsigned char c : {' ', '\t', '\n', '\r'}) classes[c] |= kSpace | kEndsTagName | kEndsAttribute;
  for (unsigned char c : {'/', '>', '\0'}) classes[c] |= kEndsTagName | kEndsAttribute;
  for (unsigned char c : {'=', '"', '\'', '<'}) classes[c] |= kEndsAttribute;
  return classes;
}
constexpr std::array<uint8_t, 256> kByteClasses = MakeByteClasses();
inline bool Is(char c, uint8_t what) { return (kByteClasses[static_cast<unsigned char>(c)] & what) != 0; }

}  // namespace

bool HasDuplicateAttribute(pugi::xml_node element) {
  pugi::xml_attribute first = element.first_attribute();
  if (!Refers(first) || !Refers(first.next_attribute())) return false;
  NameSet names;
  for (pugi::xml_attribute a = first; Refers(a); a = a.next_attribute())
    if (!names.Add(a.name())) return true;
  return false;
}

StartTagScan ScanStartTags(const char* data, size_t size, StartTagVisit visit, void* context) {
  StartTagScan scan;
  // The zero after the text ends every run, so that no byte but the first of a markup
  // construct needs a bounds check.
  if (!data || data[size] != '\0') return scan;
  const char* const end = data + size;
  const char* p = data;
  auto past = [&](std::string_view text) -> const char* {
    const void* at = memmem(p, static_cast<size_t>(end - p), text.data(), text.size());
    return at ? static_cast<const char*>(at) + text.size() : nullptr;
  };
  auto startsWith = [&](std::string_view text) { return std::strncmp(p, text.data(), text.size()) == 0; };
  NameSet names;
  bool visiting = visit != nullptr;
  // Text runs to the next '<'; what follows it decides what the markup is.
  while (const char* open = static_cast<const char*>(std::memchr(p, '<', static_cast<size_t>(end - p)))) {
    p = open + 1;
    const char* next = nullptr;
    if (*p == '!') {
      if (startsWith("!--")) {
        p += 3;
        next = past("-->");
      } else if (startsWith("![CDATA[")) {
        p += 8;
        next = past("]]>");
      }
      // A document type (or what the parser refuses) is not followed.
    } else if (*p == '?') {
      ++p;
      next = past("?>");
    } else if (*p == '/') {
      next = static_cast<const char*>(std::memchr(p, '>', static_cast<size_t>(end - p)));
      if (next) ++next;
    } else {
      const char* name = p;
      while (!Is(*p, kEndsTagName)) ++p;
      if (p == name || p == end) return scan;
      if (visiting) visiting = visit(context, name, static_cast<size_t>(p - name), static_cast<size_t>(name - data));
      names.Clear();
      for (;;) {
        while (Is(*p, kSpace)) ++p;
        if (*p == '>') {
          next = p + 1;
          break;
        }
        if (*p == '/') {
          if (p[1] != '>') return scan;
          next = p + 2;
          break;
        }
        const char* attribute = p;
        while (!Is(*p, kEndsAttribute)) ++p;
        if (p == attribute) return scan;  // the zero at the end too
        if (!names.Add(std::string_view(attribute, static_cast<size_t>(p - attribute))) && scan.duplicateAt < 0)
          scan.duplicateAt = name - data;
        while (Is(*p, kSpace)) ++p;
        if (*p != '=') return scan;
        ++p;
        while (Is(*p, kSpace)) ++p;
        const char quote = *p;
        if (quote != '"' && quote != '\'') return scan;
        ++p;
        const char* close = static_cast<const char*>(std::memchr(p, quote, static_cast<size_t>(end - p)));
        if (!close) return scan;
        p = close + 1;
      }
    }
    if (!next || next > end) return scan;
    p = next;
  }
  scan.complete = true;
  return scan;
}

bool HasOneDocumentElement(const pugi::xml_document& document) {
  int elements = 0;
  for (pugi::xml_node top = document.first_child(); top; top = top.next_sibling()) {
    switch (top.type()) {
      case pugi::node_element: ++elements; break;
      case pugi::node_pcdata:
      case pugi::node_cdata: return false;
      default: break;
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
