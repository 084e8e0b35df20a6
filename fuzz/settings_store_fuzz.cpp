// The settings store opened on any bytes. The name index must answer as a plain scan of the
// document does; what the store reads must be what the file says; and after setting values
// and saving, the file reopened must read back exactly what a plain model of those sets
// predicts, the settings it was not asked to change included.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_util.h"
#include "settings/name_index.h"
#include "settings/setting_codec.h"
#include "settings/settings_store.h"
#include "util/xml_document.h"
#include "util/xml_wellformed.h"

namespace {

using namespace zantrix;
using namespace zantrix::settings;

// As the store parses its file.
constexpr unsigned kParse =
    pugi::parse_default | pugi::parse_comments | pugi::parse_pi | pugi::parse_doctype | util::kWellFormedParseOption;
// Each name is looked up from several roots by a full scan, so these limits bound the work a large
// file can cause.
constexpr size_t kMaxNames = 24;
constexpr size_t kMaxSections = 6;
// Both sides of the comparison cut byte values to this size: a stored length of 300 is compared
// over 256 bytes, although the length itself must still read as 300.
constexpr size_t kBufferSize = 256;

// Values that an attribute changes or breaks on unless they are escaped: line ends and tabs, which
// XML turns into blanks when read, markup characters, and bytes outside ASCII. Types without a
// value form of their own are also handed one of these.
const char* const kTexts[] = {
    "",         "plain",    "two\nlines", "tab\there", "cr\rlf\n",         "<&\"'>", "\xC3\xA4\xE2\x82\xAC",
    "\x01\x1F", " padded ", "]]>",        "&amp;",     "\xF0\x9F\x98\x80", "-- -->", "a\xFF\xFE\xC3z",
};

// A file that cannot be opened reads as empty text, so comparing a missing copy with non-empty
// bytes fails as it should.
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// After a failure the document may hold part of a tree, so the caller must load it anew before
// using it.
bool LoadReference(pugi::xml_document& doc, std::string_view bytes) {
  if (bytes.empty()) return false;
  pugi::xml_parse_result parsed = doc.load_buffer(bytes.data(), bytes.size(), kParse);
  return parsed && util::IsWellFormed(doc);
}

// Collects names in document order with a loop instead of recursion, so deep nesting cannot
// exhaust the stack. A section's name also goes into the setting names, which makes later lookups
// ask for settings under names that belong to sections. Duplicates are kept.
void Names(pugi::xml_node root, std::vector<std::string>& names, std::vector<std::string>& sections) {
  for (pugi::xml_node n = root; n;) {
    if (n.type() == pugi::node_element) {
      pugi::xml_attribute a = n.attribute(kNameAttribute);
      bool section = std::strcmp(n.name(), kSectionElement) == 0;
      if (a && (section || std::strcmp(n.name(), kSettingElement) == 0)) {
        if (names.size() < kMaxNames) names.push_back(a.value());
        if (section && sections.size() < kMaxSections) sections.push_back(a.value());
      }
    }
    // Goes down first; at a leaf it climbs until a node has a next sibling. Stopping at the root
    // keeps the walk inside its subtree.
    if (n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n && n != root && !n.next_sibling()) n = n.parent();
    if (!n || n == root) break;
    n = n.next_sibling();
  }
}

// The index against the plain scan, from the document element and every section, before
// and after appending settings in places the fuzzer picks.
void CheckIndex(pugi::xml_document& doc, const std::vector<std::string>& names, FuzzedDataProvider& fdp) {
  NameIndex index(doc);
  pugi::xml_node top = doc.document_element();
  std::vector<pugi::xml_node> roots = {top};
  // Most names belong to settings, for which this scan may find no section; those add no root.
  for (const std::string& name : names)
    if (pugi::xml_node s = ScanForName(top, kSectionElement, name); s && roots.size() < 8) roots.push_back(s);
  auto compare = [&] {
    for (pugi::xml_node root : roots)
      for (const std::string& name : names) {
        // Handles are compared, not texts, so where a name occurs twice both sides must pick the
        // same element, and an absent name must give a null node on both.
        FUZZ_CHECK(index.Find(root, NameIndex::kSetting, name) == ScanForName(root, kSettingElement, name));
        FUZZ_CHECK(index.Find(root, NameIndex::kSection, name) == ScanForName(root, kSectionElement, name));
      }
  };
  compare();
  int appends = fdp.ConsumeIntegralInRange(0, 3);
  for (int i = 0; i < appends && !names.empty(); ++i) {
    pugi::xml_node root = roots[fdp.ConsumeIntegralInRange<size_t>(0, roots.size() - 1)];
    bool section = fdp.ConsumeBool();
    const std::string& name = names[fdp.ConsumeIntegralInRange<size_t>(0, names.size() - 1)];
    pugi::xml_node child = root.append_child(section ? kSectionElement : kSettingElement);
    // The index gets just the node and its kind, so the name has to be on the node before the
    // index is told of it.
    child.append_attribute(kNameAttribute).set_value(name.c_str());
    index.Appended(child, section ? NameIndex::kSection : NameIndex::kSetting);
    // A new section becomes a root itself, so later appends can nest inside it. The limit of 10
    // leaves room for two beyond the 8 allowed above.
    if (section && roots.size() < 10) roots.push_back(child);
    compare();
  }
}

// One value as the file holds it, read as the store reads it.
struct Value {
  bool found = false;
  int32_t type = 0, length = 0;
  std::string text;  // Type 3: "Data"; others: the bytes or the integer as read
};

Value Expected(pugi::xml_node node) {
  Value v;
  if (!node) return v;
  v.found = true;
  // A missing attribute reads as empty text and so counts as 0, the same as one that is no number.
  v.type = ParseInt32(node.attribute("Type").value());
  v.length = ParseInt32(node.attribute("Length").value());
  const char* data = node.attribute("Data").value();
  if (v.type == 1) {
    int32_t i = ParseInt32(data);
    // Held as the four raw bytes in the machine's own order, to match what the store copies into a
    // caller's buffer.
    v.text.assign(reinterpret_cast<const char*>(&i), sizeof i);
  } else if (v.type == 2 && v.length > 0) {
    std::string bytes(std::min<size_t>(static_cast<size_t>(v.length), kBufferSize), '\0');
    DecodeHex(data, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
    v.text = bytes;
  } else if (v.type == 3) {
    // The marker tells a missing Data attribute from an empty one, which is a valid empty text.
    v.text = node.attribute("Data") ? data : "\x01missing";
  }
  return v;
}

// Reads a value through the store's interface into the form Expected gives. Texts take a second
// call, because the fixed buffer could not hold a long one whole; for them the first call supplies
// type and length.
Value Read(zx::SettingsStorage* store, const std::string& name) {
  Value v;
  uint8_t buffer[kBufferSize];
  // Cleared first, so that bytes the store leaves unwritten compare as zeros and not as stale
  // stack contents.
  std::memset(buffer, 0, sizeof buffer);
  if (GetValueBounded(store, name.c_str(), &v.type, &v.length, buffer, sizeof buffer) != zx::S_OK) return v;
  v.found = true;
  if (v.type == 1) {
    v.text.assign(reinterpret_cast<const char*>(buffer), 4);
  } else if (v.type == 2 && v.length > 0) {
    v.text.assign(reinterpret_cast<const char*>(buffer), std::min<size_t>(static_cast<size_t>(v.length), kBufferSize));
  } else if (v.type == 3) {
    std::string text;
    v.text = GetText(store, name.c_str(), &text) == zx::S_OK ? text : "\x01missing";
  }
  return v;
}

// Two absent values are equal whatever their other fields hold.
bool Same(const Value& a, const Value& b) {
  return a.found == b.found && (!a.found || (a.type == b.type && a.length == b.length && a.text == b.text));
}

// The store (file store and its sections by name) against the reference document.
void CheckStore(zx::SettingsStorage* store, const pugi::xml_document& doc, const std::vector<std::string>& names,
                const std::vector<std::string>& sections) {
  pugi::xml_node top = doc.document_element();
  for (const std::string& name : names)
    FUZZ_CHECK(Same(Read(store, name), Expected(ScanForName(top, kSettingElement, name))));
  for (const std::string& sectionName : sections) {
    pugi::xml_node node = ScanForName(top, kSectionElement, sectionName);
    zx::SettingsStorage* section = nullptr;
    zx::HResult r = store->OpenSection(sectionName.c_str(), &section);
    // Opening must succeed exactly when the scan finds the section, and a failed open must leave
    // the pointer null.
    FUZZ_CHECK((r == zx::S_OK) == static_cast<bool>(node));
    if (r != zx::S_OK) {
      FUZZ_CHECK(section == nullptr);
      continue;
    }
    for (const std::string& name : names)
      FUZZ_CHECK(Same(Read(section, name), Expected(ScanForName(node, kSettingElement, name))));
    section->Release();
  }
}

// An existing attribute is changed in place and keeps its position; a missing one is added at the
// end.
void SetAttribute(pugi::xml_node node, const char* name, const std::string& value) {
  pugi::xml_attribute a = node.attribute(name);
  if (!a) a = node.append_attribute(name);
  a.set_value(value.c_str());
}

// What SetValue does, done on the reference document by plain scans.
void ModelSet(pugi::xml_node root, const std::string& name, int32_t type, int32_t length, const void* data) {
  // The element the scan finds is overwritten, so a name is not added twice; an unknown name goes
  // to the end of the given root.
  pugi::xml_node node = ScanForName(root, kSettingElement, name);
  if (!node) {
    node = root.append_child(kSettingElement);
    node.append_attribute(kNameAttribute).set_value(name.c_str());
  }
  // Type and Length are written for all types, but Data just for 1, 2 and 3. Setting a value of
  // type 4 over bytes stored as "0A" therefore changes the type and leaves "0A" in place.
  SetAttribute(node, "Type", FormatInt32(type));
  SetAttribute(node, "Length", FormatInt32(length));
  if (type == 1) {
    int32_t v;
    // Copied because the pointer is untyped; four bytes are read whatever length was given.
    std::memcpy(&v, data, 4);
    SetAttribute(node, "Data", FormatInt32(v));
  } else if (type == 2) {
    SetAttribute(node, "Data", EncodeHex(static_cast<const uint8_t*>(data), length > 0 ? length : 0));
  } else if (type == 3) {
    SetAttribute(node, "Data", static_cast<const char*>(data));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::ScratchFolder& scratch = fuzz::Scratch();
  scratch.Reset();
  FuzzedDataProvider fdp(data, size);
  // The operations come from the end of the input, the file is what is left at its front.
  const int sets = fdp.ConsumeIntegralInRange(0, 6);
  struct Set {
    int root;  // -1: the file store; else the index of a section name
    size_t name;
    int32_t type, length, integer;
    size_t text;
    uint8_t bytes[16];
  };
  std::vector<Set> ops(static_cast<size_t>(sets));
  for (Set& op : ops) {
    op.root = fdp.ConsumeIntegralInRange(-1, static_cast<int>(kMaxSections) - 1);
    // Kept as a raw byte, since the number of names is known only after the file has been read; it
    // is reduced by remainder at use, so 200 with 26 names picks number 18.
    op.name = fdp.ConsumeIntegral<uint8_t>();
    // 0 and 4 lie outside the three types that have a value form, so the store also meets types it
    // does not know.
    op.type = fdp.ConsumeIntegralInRange(0, 4);
    // The upper end matches the size of the bytes array, so a byte value does not read past it.
    op.length = fdp.ConsumeIntegralInRange(-2, 16);
    op.integer = fdp.ConsumeIntegral<int32_t>();
    op.text = fdp.ConsumeIntegralInRange<size_t>(0, std::size(kTexts) - 1);
    for (uint8_t& b : op.bytes) b = fdp.ConsumeIntegral<uint8_t>();
  }
  std::string fileBytes = fdp.ConsumeRemainingBytesAsString();

  std::string file = scratch.File("settings.xml");
  FUZZ_CHECK(fuzz::WriteBytes(file, fileBytes));
  pugi::xml_document reference;
  bool readable = LoadReference(reference, fileBytes);
  // The store is expected to go on with an empty document when the file cannot be read, so the
  // model starts from the same text.
  if (!readable) reference.load_string(kEmptyDocumentText, kParse);

  std::vector<std::string> names, sections;
  Names(reference.document_element(), names, sections);
  // A name the file is unlikely to hold, so that setting it has to append an element.
  names.push_back("Fresh");
  if (!names.empty()) {
    std::string flipped = names.front();
    // Names match without regard to ASCII letter case: a file's "Volume" must also be found, and
    // overwritten, as "vOLUME".
    for (char& c : flipped) c = c >= 'a' && c <= 'z' ? c - 32 : c >= 'A' && c <= 'Z' ? c + 32 : c;
    names.push_back(flipped);
  }
  sections.push_back("NewSection");

  {
    // The index check appends elements, so it works on a copy; otherwise they would show up in the
    // reference as settings the store does not have.
    pugi::xml_document copy;
    copy.reset(reference);
    CheckIndex(copy, names, fdp);
  }

  // A look first: it writes nothing, and says what the open will do.
  SettingsFileCheck before;
  {
    zx::SettingsStorage* peek = nullptr;
    FUZZ_CHECK(OpenSettingsFileReadOnly(file.c_str(), &peek, util::DefaultXmlDocumentFactory(), &before));
    peek->Release();
    FUZZ_CHECK(ReadWhole(file) == fileBytes);
    FUZZ_CHECK(!std::filesystem::exists(BrokenCopyName(file, 0)));
    // An empty file is not broken: it holds nothing worth keeping, although it does not parse
    // either.
    FUZZ_CHECK((before.state == SettingsFileState::kBroken) == (!readable && !fileBytes.empty()));
  }

  zx::SettingsStorage* store = nullptr;
  FUZZ_CHECK(OpenSettingsFile(file.c_str(), &store, util::DefaultXmlDocumentFactory(), nullptr));
  FUZZ_CHECK(store != nullptr);
  if (before.state == SettingsFileState::kBroken || before.state == SettingsFileState::kUnkeptText) {
    // The file that could not be read, or not whole, is kept as it was beside it.
    FUZZ_CHECK(ReadWhole(BrokenCopyName(file, 0)) == fileBytes);
  } else {
    FUZZ_CHECK(!std::filesystem::exists(BrokenCopyName(file, 0)));
  }
  CheckStore(store, reference, names, sections);

  pugi::xml_node top = reference.document_element();
  for (const Set& op : ops) {
    const std::string& name = names[op.name % names.size()];
    // For types 0 and 4 the pointer leads to a text that the model ignores.
    const void* value = op.type == 1   ? static_cast<const void*>(&op.integer)
                        : op.type == 2 ? static_cast<const void*>(op.bytes)
                                       : static_cast<const void*>(kTexts[op.text]);
    // Bytes get a length of at least 0; the other types pass a negative one on, and it must be
    // stored as given, so a text set with -2 keeps Length "-2".
    int32_t length = op.type == 2 ? std::max(op.length, 0) : op.length;
    if (op.root < 0) {
      store->SetValue(name.c_str(), op.type, length, value);
      // Store and model take each step in turn, so a later set of the same name starts from the
      // same state on both sides.
      ModelSet(top, name, op.type, length, value);
      continue;
    }
    const std::string& sectionName = sections[static_cast<size_t>(op.root) % sections.size()];
    zx::SettingsStorage* section = nullptr;
    // Must succeed both for a section that exists and for one it has to make; the model below adds
    // the missing one likewise.
    FUZZ_CHECK(store->CreateSection(sectionName.c_str(), &section) == zx::S_OK);
    pugi::xml_node node = ScanForName(top, kSectionElement, sectionName);
    if (!node) {
      node = top.append_child(kSectionElement);
      node.append_attribute(kNameAttribute).set_value(sectionName.c_str());
    }
    section->SetValue(name.c_str(), op.type, length, value);
    ModelSet(node, name, op.type, length, value);
    section->Release();
  }
  // Compared before saving as well, which tells a wrong set from a wrong save.
  CheckStore(store, reference, names, sections);
  store->Release();  // saves

  // The saved file is well-formed and reads back as the model says.
  std::string saved = ReadWhole(file);
  pugi::xml_document reread;
  FUZZ_CHECK(LoadReference(reread, saved));
  SettingsFileCheck check;
  zx::SettingsStorage* again = nullptr;
  FUZZ_CHECK(OpenSettingsFileReadOnly(file.c_str(), &again, util::DefaultXmlDocumentFactory(), &check));
  // What the store wrote, its document holds whole.
  FUZZ_CHECK(check.state == SettingsFileState::kFound);
  // Number 1 would be a second copy, so at most one was made across all the opens.
  FUZZ_CHECK(!std::filesystem::exists(BrokenCopyName(file, 1)));
  // The comparison is with the model; the document parsed above just proves that the saved bytes
  // are well-formed.
  CheckStore(again, reference, names, sections);
  again->Release();
  return 0;
}
