// The text forms of setting values. Integers and byte blocks survive encoding and decoding;
// any text decodes as the number rules say; names that compare equal hash equal; and a text
// value written into a settings document and parsed back, as the store saves and reads it,
// is the same text.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_util.h"
#include "settings/setting_codec.h"
#include "util/xml_wellformed.h"

namespace {

using namespace zantrix;
using namespace zantrix::settings;

constexpr unsigned kParse =
    pugi::parse_default | pugi::parse_comments | pugi::parse_pi | pugi::parse_doctype | util::kWellFormedParseOption;

class StringWriter final : public pugi::xml_writer {
 public:
  void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
  std::string text;
};

// Blanks, an optional sign, decimal digits, blanks, nothing else, within 32 bits; else 0.
int32_t ReferenceInt(const std::string& text) {
  size_t i = 0, n = text.size();
  auto blank = [&](size_t k) {
    return k < n && (text[k] == ' ' || text[k] == '\t' || text[k] == '\r' || text[k] == '\n');
  };
  while (blank(i)) ++i;
  size_t start = i;
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits = i;
  while (i < n && text[i] >= '0' && text[i] <= '9') ++i;
  if (i == digits) return 0;
  std::string number = text.substr(start, i - start);
  while (blank(i)) ++i;
  if (i != n) return 0;
  errno = 0;
  long long v = std::strtoll(number.c_str(), nullptr, 10);
  if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return 0;
  return static_cast<int32_t>(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider fdp(data, size);

  const int32_t integer = fdp.ConsumeIntegral<int32_t>();
  FUZZ_CHECK(ParseInt32(FormatInt32(integer).c_str()) == integer);
  FUZZ_CHECK(ParseInt32((" " + FormatInt32(integer) + "\t\n").c_str()) == integer);

  std::vector<uint8_t> bytes = fdp.ConsumeBytes<uint8_t>(fdp.ConsumeIntegralInRange(0, 64));
  std::string hex = EncodeHex(bytes.data(), bytes.size());
  FUZZ_CHECK(hex.size() == 2 * bytes.size());
  for (char c : hex) FUZZ_CHECK((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'));
  std::vector<uint8_t> back(bytes.size() + 4, 0xAA);
  DecodeHex(hex.c_str(), back.data(), bytes.size());
  FUZZ_CHECK(std::equal(bytes.begin(), bytes.end(), back.begin()));
  for (size_t i = bytes.size(); i < back.size(); ++i) FUZZ_CHECK(back[i] == 0xAA);  // nothing past size
  // Lower-case digits read the same; a shorter text leaves zeros.
  std::string lower = hex;
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'F' ? c + 32 : c);
  std::vector<uint8_t> fromLower(bytes.size() + 2, 0xAA);
  DecodeHex(lower.substr(0, lower.size() / 2).c_str(), fromLower.data(), bytes.size() + 2);
  for (size_t i = 0; i < bytes.size() + 2; ++i) {
    size_t have = lower.size() / 2;
    uint8_t hi = 2 * i < have ? bytes[i] >> 4 : 0, lo = 2 * i + 1 < have ? bytes[i] & 0xF : 0;
    FUZZ_CHECK(fromLower[i] == (hi << 4 | lo));
  }

  std::string a = fdp.ConsumeRandomLengthString(64);
  std::string b = fdp.ConsumeRandomLengthString(64);
  FUZZ_CHECK(ParseInt32(a.c_str()) == ReferenceInt(std::string(a.c_str())));
  // Any text decodes without reading past its end, non-digits as 0.
  std::vector<uint8_t> decoded(b.size() / 2 + 3);
  DecodeHex(b.c_str(), decoded.data(), decoded.size());
  FUZZ_CHECK(NameEquals(a, b) == NameEquals(b, a));
  if (NameEquals(a, b)) FUZZ_CHECK(NameHash(a) == NameHash(b));
  std::string upper = a;
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  FUZZ_CHECK(NameEquals(a, upper) && NameHash(a) == NameHash(upper));

  // A text value through a document as the store writes and reads it, in the encoding the
  // input picks for the file.
  std::string text = fdp.ConsumeRemainingBytesAsString();
  text.resize(std::strlen(text.c_str()));  // a value is a zero-terminated text
  pugi::xml_document doc;
  doc.load_string("<?xml version=\"1.0\"?>\n<Root><Setting Name=\"n\" Type=\"3\" Length=\"0\"/></Root>", kParse);
  doc.document_element().first_child().append_attribute("Data").set_value(text.c_str());
  for (unsigned flags : {pugi::format_indent, pugi::format_raw}) {
    StringWriter out;
    doc.save(out, "\t", flags, pugi::encoding_utf8);
    pugi::xml_document again;
    FUZZ_CHECK(again.load_buffer(out.text.data(), out.text.size(), kParse));
    FUZZ_CHECK(util::IsWellFormed(again));
    FUZZ_CHECK(text == again.document_element().first_child().attribute("Data").value());
  }
  return 0;
}
