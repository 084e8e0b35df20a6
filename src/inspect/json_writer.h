// A JSON document built in memory and written indented, for the inspector's --json form.
// The inspector runs without the toolkit's libraries, so it carries this small writer; its
// output is what the usual indented writers give: four spaces a level, the keys of an object
// in byte order, texts as UTF-8 with the control characters escaped, and a byte sequence that
// is no UTF-8 written as U+FFFD.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace zantrix::inspect {

class JsonValue {
 public:
  enum class Type { kNull, kBool, kInteger, kText, kArray, kObject };

  JsonValue() = default;
  JsonValue(bool value) : type_(Type::kBool), integer_(value ? 1 : 0) {}
  template <typename Integer>
  requires(std::is_integral_v<Integer> && !std::is_same_v<Integer, bool>) JsonValue(Integer value)
      : type_(Type::kInteger), integer_(static_cast<int64_t>(value)) {}
  JsonValue(const char* text) : type_(Type::kText), text_(text ? text : "") {}
  JsonValue(std::string text) : type_(Type::kText), text_(std::move(text)) {}
  JsonValue(std::string_view text) : type_(Type::kText), text_(text) {}

  static JsonValue Array() { return JsonValue(Type::kArray); }
  static JsonValue Object() { return JsonValue(Type::kObject); }
  using Member = std::pair<std::string_view, JsonValue>;
  static JsonValue Object(std::initializer_list<Member> members);

  Type type() const { return type_; }

  // An object's member, made null when it is new.
  JsonValue& operator[](std::string_view key);
  // Appends to an array.
  void Append(JsonValue value) { items_.push_back(std::move(value)); }

  // The whole document, ending in a newline.
  std::string Indented() const;

 private:
  explicit JsonValue(Type type) : type_(type) {}
  void Write(std::string& out, int depth) const;

  Type type_ = Type::kNull;
  int64_t integer_ = 0;
  std::string text_;
  std::vector<std::string> keys_;  // an object's keys, sorted; items_ holds the values alike
  std::vector<JsonValue> items_;
};

// text as a JSON string with its quotes.
void AppendJsonText(std::string& out, std::string_view text);

}  // namespace zantrix::inspect
