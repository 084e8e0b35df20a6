/*
 * A caller fills a tree of values through operator[] and Append, and Indented then walks it
 * recursively, each level writing its own brackets and handing a deeper indent to its children.
 * Object keys and text values both pass through AppendJsonText, so escaping and the replacement of
 * bad UTF-8 hold for the whole document. An object's keys and values lie in two parallel vectors,
 * and operator[] keeps them in step.
 */
#include "inspect/json_writer.h"

#include <algorithm>

namespace zantrix::inspect {
namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// The length of the well-formed UTF-8 sequence at text[i], or 0 when there is none there
// (a stray continuation byte, a cut sequence, an overlong form, a surrogate, past U+10FFFF).
size_t SequenceLength(std::string_view text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  // Bytes below 0xC2 are continuation bytes or could only begin an overlong form, and those from
  // 0xF5 lead past U+10FFFF. A lead of 0xE2 gives 3.
  size_t length = lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
  // Must come before the loop: indexing a string_view is unchecked, so a sequence cut off by the
  // end of the text has to be turned away first.
  if (length == 0 || i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k)
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  unsigned char second = byte(i + 1);
  if (lead == 0xE0 && second < 0xA0) return 0;   // overlong
  if (lead == 0xED && second >= 0xA0) return 0;  // a surrogate half
  if (lead == 0xF0 && second < 0x90) return 0;   // overlong
  if (lead == 0xF4 && second >= 0x90) return 0;  // past U+10FFFF
  return length;
}

void Indent(std::string& out, int depth) { out.append(static_cast<size_t>(depth) * 4, ' '); }

}  // namespace

void AppendJsonText(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      if (size_t length = SequenceLength(text, i)) {
        out.append(text.substr(i, length));
        i += length;
      } else {
        out += kReplacement;
        // Only one byte is given up, so a good character after a broken lead survives: 0xE2
        // followed by 'A' becomes U+FFFD and then 'A'.
        ++i;
      }
      continue;
    }
    ++i;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

JsonValue JsonValue::Object(std::initializer_list<Member> members) {
  JsonValue object = Object();
  // When a key is listed twice, the later value replaces the earlier one.
  for (const Member& m : members) object[m.first] = m.second;
  return object;
}

// Does not turn the value into an object: called on a null value it stores the member, but Write
// still prints null. The reference returned lasts only until the next new key, which may move the
// items.
JsonValue& JsonValue::operator[](std::string_view key) {
  auto at = std::lower_bound(keys_.begin(), keys_.end(), key);
  // Taken before the insertion, which invalidates the iterator. With the keys a and c, a new b
  // gets index 1 in both vectors.
  auto index = at - keys_.begin();
  if (at == keys_.end() || *at != key) {
    keys_.insert(at, std::string(key));
    items_.insert(items_.begin() + index, JsonValue());
  }
  return items_[static_cast<size_t>(index)];
}

std::string JsonValue::Indented() const {
  std::string out;
  Write(out, 0);
  out += '\n';
  return out;
}

void JsonValue::Write(std::string& out, int depth) const {
  switch (type_) {
    case Type::kNull: out += "null"; return;
    case Type::kBool: out += integer_ ? "true" : "false"; return;
    case Type::kInteger: out += std::to_string(integer_); return;
    case Type::kText: AppendJsonText(out, text_); return;
    case Type::kArray:
    case Type::kObject: break;
  }
  const bool object = type_ == Type::kObject;
  out += object ? "{\n" : "[\n";
  for (size_t i = 0; i < items_.size(); ++i) {
    Indent(out, depth + 1);
    if (object) {
      AppendJsonText(out, keys_[i]);
      out += ": ";
    }
    items_[i].Write(out, depth + 1);
    out += i + 1 < items_.size() ? ",\n" : "\n";
  }
  Indent(out, depth);
  out += object ? '}' : ']';
}

}  // namespace zantrix::inspect
