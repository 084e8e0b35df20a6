#include "settings/settings_store.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>

#include "platform/file_io.h"
#include "settings/setting_codec.h"
#include "settings/unkept_text.h"
#include "util/text_cut.h"
#include "util/text_position.h"
#include "util/xml_wellformed.h"

namespace zantrix::settings {

namespace {

constexpr const char* kTypeAttribute = "Type";
constexpr const char* kLengthAttribute = "Length";
constexpr const char* kDataAttribute = "Data";

// Comments, processing instructions and the document type are kept, so a hand-edited file
// loses nothing of them when it is saved again; text beside the document element is kept
// too, only so that the well-formedness check sees it.
constexpr unsigned kParseOptions =
    pugi::parse_default | pugi::parse_comments | pugi::parse_pi | pugi::parse_doctype | util::kWellFormedParseOption;

// The file whole, in a buffer from pugixml's allocator so that the document can own it.
platform::ReadFileResult ReadSettingsFile(const std::string& path, void** buffer, size_t* size) {
  return platform::ReadRegularFile(path.c_str(), pugi::get_memory_allocation_function(),
                                   pugi::get_memory_deallocation_function(), buffer, size);
}

// Deeper than this the file is written without indentation: indenting grows with the
// square of the depth and would turn a deep document into gigabytes.
constexpr int kMaxIndentedDepth = 32;

class CallbackWriter final : public pugi::xml_writer {
 public:
  explicit CallbackWriter(const std::function<bool(const char*, size_t)>& write) : write_(write) {}
  void write(const void* data, size_t size) override {
    if (ok_) ok_ = write_(static_cast<const char*>(data), size);
  }

 private:
  const std::function<bool(const char*, size_t)>& write_;
  bool ok_ = true;
};

bool DeeperThan(const pugi::xml_document& document, int limit) {
  int depth = 0;
  pugi::xml_node n = document.first_child();
  while (n) {
    if (n.first_child()) {
      n = n.first_child();
      if (++depth > limit) return true;
      continue;
    }
    while (n && !n.next_sibling()) {
      n = n.parent();
      --depth;
    }
    if (n) n = n.next_sibling();
  }
  return false;
}

// Whether text survives being written in another encoding than UTF-8: ISO-8859-1 holds
// U+0000 to U+00FF (lead byte C2 or C3 and one continuation byte), UTF-16 and UTF-32 every
// character; neither holds bytes that are no UTF-8, which the store otherwise keeps as they are.
bool Fits(const char* text, bool latin1) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p;) {
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int extra = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : -1;
    if (extra < 0 || (latin1 && c > 0xC3)) return false;
    uint32_t cp = c & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;  // also stops at the terminating zero
      cp = cp << 6 | (p[i] & 0x3F);
    }
    if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    p += extra + 1;
  }
  return true;
}

bool DocumentFits(const pugi::xml_document& document, bool latin1) {
  for (pugi::xml_node n = document.first_child(); n;) {
    if (!Fits(n.name(), latin1) || !Fits(n.value(), latin1)) return false;
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
      if (!Fits(a.name(), latin1) || !Fits(a.value(), latin1)) return false;
    if (n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n && !n.next_sibling()) n = n.parent();
    if (n) n = n.next_sibling();
  }
  return true;
}

void SetAttribute(pugi::xml_node node, const char* name, const char* value) {
  pugi::xml_attribute a = node.attribute(name);
  if (!a) a = node.append_attribute(name);
  a.set_value(value);
}

}  // namespace

void SettingsDocument::RemoveStaleTemporariesOnce() const {
  if (sweptTemporaries) return;
  sweptTemporaries = true;
  RemoveStaleTemporaries(fileName);
}

SaveResult SettingsDocument::Save() {
  if (refusal) return {refusal};
  RemoveStaleTemporariesOnce();
  // The declaration is not kept as a node: pugixml writes one that names the encoding.
  if (encoding != pugi::encoding_utf8 && !DocumentFits(*xml, encoding == pugi::encoding_latin1))
    encoding = pugi::encoding_utf8;
  unsigned flags = DeeperThan(*xml, kMaxIndentedDepth) ? pugi::format_raw : pugi::format_indent;
  if (encoding != pugi::encoding_utf8 && encoding != pugi::encoding_latin1)
    flags |= pugi::format_write_bom;  // UTF-16 and UTF-32 files are told apart by it
  std::string text;
  {
    std::function<bool(const char*, size_t)> append = [&](const char* data, size_t size) {
      text.append(data, size);
      return true;
    };
    CallbackWriter writer(append);
    xml->save(writer, "\t", flags, encoding);
  }
  if (onDiskStamp.valid && text == onDisk && UnchangedAndWritable(fileName, onDiskStamp)) return {};
  SaveResult saved = ReplaceFile(fileName, text);
  RememberOnDisk(saved.ok() ? std::move(text) : std::string(), saved.ok());
  return saved;
}

void SettingsDocument::RememberOnDisk(std::string bytes, bool known) {
  onDiskStamp = known ? StampOf(fileName) : FileStamp{};
  onDisk = onDiskStamp.valid ? std::move(bytes) : std::string();
}

SettingsStore::SettingsStore(std::unique_ptr<SettingsDocument> document)
    : element_(document->xml->document_element()), owned_(std::move(document)), document_(owned_.get()) {}

SettingsStore::SettingsStore(SettingsStore* parent, pugi::xml_node element)
    : element_(element), parent_(parent), document_(parent->document_) {
  parent_->AddRef();
}

zx::HResult SettingsStore::QueryInterface(const zx::Guid* iid, void** out) {
  if (!iid || !out) return zx::E_NOINTERFACE;
  if (*iid != zx::IID_Unknown && *iid != zx::IID_SettingsStorage) return zx::E_NOINTERFACE;
  AddRef();
  *out = static_cast<zx::SettingsStorage*>(this);
  return zx::S_OK;
}

uint32_t SettingsStore::AddRef() { return references_.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32_t SettingsStore::Release() {
  uint32_t left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left != 0) return left;
  if (SettingsStore* parent = parent_) {
    // A section saves nothing itself; its parent may now save and go.
    delete this;
    parent->Release();
    return 0;
  }
  try {
    SaveResult saved = document_->Save();
    if (!saved.ok() && document_->prompts) {
      std::string text(document_->fileName.size() + 64, '\0');
      int n = std::snprintf(text.data(), text.size(), kReadOnlyMessageFormat, document_->fileName.c_str());
      text.resize(n > 0 ? static_cast<size_t>(n) : 0);
      char cut[kMessageSize];
      util::CopyCut(cut, sizeof cut, text.c_str());
      document_->prompts->MessageBox(nullptr, cut, std::strerror(saved.error),
                                     platform::kMbOk | platform::kMbIconWarning);
    }
  } catch (...) {
    // Nothing may cross the interface; the store goes all the same.
  }
  delete this;
  return 0;
}

pugi::xml_node SettingsStore::Find(NameIndex::Kind kind, const char* name) {
  return document_->index.Find(element_, kind, name);
}

zx::HResult SettingsStore::GetValue(const char* name, int32_t* type, int32_t* length, void* data) {
  return GetValueBounded(name, type, length, data, std::numeric_limits<size_t>::max());
}

zx::HResult SettingsStore::GetValueBounded(const char* name, int32_t* type, int32_t* length, void* data,
                                           size_t capacity) {
  if (!name) return zx::E_FAIL;
  try {
    pugi::xml_node node = Find(NameIndex::kSetting, name);
    if (!node) return zx::E_FAIL;
    int32_t t = ParseInt32(node.attribute(kTypeAttribute).value());
    int32_t n = ParseInt32(node.attribute(kLengthAttribute).value());
    if (data) {
      pugi::xml_attribute value = node.attribute(kDataAttribute);
      switch (t) {
        case zx::kSettingInteger:
          if (capacity >= sizeof(int32_t)) {
            int32_t v = ParseInt32(value.value());
            std::memcpy(data, &v, sizeof v);
          }
          break;
        case zx::kSettingBytes:
          if (n > 0) DecodeHex(value.value(), static_cast<uint8_t*>(data), std::min(static_cast<size_t>(n), capacity));
          break;
        case zx::kSettingText:
          if (value) {
            if (capacity == std::numeric_limits<size_t>::max())
              std::memcpy(data, value.value(), std::strlen(value.value()) + 1);  // the caller's buffer holds it
            else
              util::CopyCut(static_cast<char*>(data), capacity, value.value());
          }
          break;
        default: break;  // no value for other types
      }
    }
    if (type) *type = t;
    if (length) *length = n;
    return zx::S_OK;
  } catch (...) {
    return zx::E_FAIL;
  }
}

zx::HResult SettingsStore::GetText(const char* name, std::string* text) {
  if (!name || !text) return zx::E_FAIL;
  try {
    pugi::xml_node node = Find(NameIndex::kSetting, name);
    if (!node || ParseInt32(node.attribute(kTypeAttribute).value()) != zx::kSettingText) return zx::E_FAIL;
    pugi::xml_attribute value = node.attribute(kDataAttribute);
    if (!value) return zx::E_FAIL;
    *text = value.value();
    return zx::S_OK;
  } catch (...) {
    return zx::E_FAIL;
  }
}

zx::HResult SettingsStore::SetValue(const char* name, int32_t type, int32_t length, const void* data) {
  // Extensions take nothing from the result: it is E_NOTIMPL whatever happens.
  bool hasValue = type == zx::kSettingInteger || type == zx::kSettingBytes || type == zx::kSettingText;
  if (!name || (hasValue && !data)) return zx::E_NOTIMPL;
  try {
    pugi::xml_node node = Find(NameIndex::kSetting, name);
    if (!node) {
      node = element_.append_child(kSettingElement);
      if (!node) return zx::E_NOTIMPL;
      node.append_attribute(kNameAttribute).set_value(name);
      document_->index.Appended(node, NameIndex::kSetting);
    }
    SetAttribute(node, kTypeAttribute, FormatInt32(type).c_str());
    SetAttribute(node, kLengthAttribute, FormatInt32(length).c_str());
    switch (type) {
      case zx::kSettingInteger: {
        int32_t v;
        std::memcpy(&v, data, sizeof v);
        SetAttribute(node, kDataAttribute, FormatInt32(v).c_str());
        break;
      }
      case zx::kSettingBytes:
        SetAttribute(
            node, kDataAttribute,
            EncodeHex(static_cast<const uint8_t*>(data), length > 0 ? static_cast<size_t>(length) : 0).c_str());
        break;
      case zx::kSettingText: SetAttribute(node, kDataAttribute, static_cast<const char*>(data)); break;
      default: break;  // "Data" keeps what it held
    }
    // A section saves the whole file at once; a failure shows at the final save.
    if (parent_) (void)document_->Save();
  } catch (...) {
  }
  return zx::E_NOTIMPL;
}

zx::HResult SettingsStore::Section(const char* name, bool create, zx::SettingsStorage** out) {
  if (!name || !out) return zx::E_FAIL;
  try {
    pugi::xml_node node = Find(NameIndex::kSection, name);
    if (!node) {
      if (!create) return zx::E_FAIL;
      node = element_.append_child(kSectionElement);
      if (!node) return zx::E_FAIL;
      node.append_attribute(kNameAttribute).set_value(name);
      document_->index.Appended(node, NameIndex::kSection);
    }
    *out = new SettingsStore(this, node);
    return zx::S_OK;
  } catch (...) {
    return zx::E_FAIL;
  }
}

zx::HResult SettingsStore::CreateSection(const char* name, zx::SettingsStorage** out) {
  return Section(name, true, out);
}

zx::HResult SettingsStore::OpenSection(const char* name, zx::SettingsStorage** out) {
  return Section(name, false, out);
}

zx::HResult SettingsStore::ReservedMethod() { return zx::E_NOTIMPL; }

namespace {

// Both opens in one: readOnly keeps every file as it is and makes a store that never saves.
bool Open(const char* fileName, zx::SettingsStorage** out, const util::XmlDocumentFactory& xml,
          platform::Prompts* prompts, bool readOnly, SettingsFileCheck* check) {
  if (!fileName || !out) return false;
  SettingsFileCheck found;
  try {
    std::unique_ptr<pugi::xml_document> created = xml.Create();
    if (!created) return false;
    auto document = std::make_unique<SettingsDocument>(std::move(created), fileName, readOnly ? nullptr : prompts);
    pugi::xml_document& doc = *document->xml;

    void* buffer = nullptr;
    size_t size = 0;
    // Stamped before it is read: a change while it is read makes the stamp differ, never match.
    FileStamp readStamp = readOnly ? FileStamp{} : StampOf(document->fileName);
    platform::ReadFileResult read = ReadSettingsFile(document->fileName, &buffer, &size);
    bool fresh = true;
    if (read.status == platform::ReadFileStatus::kRead && size > 0) {
      // Parsed from a copy of its own; the file's bytes stay for the look at what it lost.
      std::unique_ptr<void, void (*)(void*)> bytes(buffer, pugi::get_memory_deallocation_function());
      const std::string_view text(static_cast<const char*>(bytes.get()), size);
      pugi::xml_parse_result parsed = doc.load_buffer(bytes.get(), size, kParseOptions);
      if (parsed && util::IsWellFormed(doc)) {
        fresh = false;
        document->encoding = parsed.encoding;
        found.state = SettingsFileState::kFound;
        if (std::optional<UnkeptText> unkept = FindUnkeptText(text, parsed.encoding)) {
          // Every store saves at its end: the file is kept as it was before the first save.
          found.state = SettingsFileState::kUnkeptText;
          found.detail = std::move(unkept->what);
          found.line = unkept->line;
          found.column = unkept->column;
          if (!readOnly && KeepBrokenCopy(document->fileName, text).empty()) document->refusal = errno ? errno : EIO;
        } else if (readStamp.valid && readStamp.size == static_cast<off_t>(size)) {
          document->onDisk.assign(text);
          document->onDiskStamp = readStamp;
        }
      } else {
        found.state = SettingsFileState::kBroken;
        found.detail = parsed ? "not well-formed XML" : parsed.description();
        // Keep what the file held before the fresh document replaces it.
        if (!parsed && parsed.encoding == pugi::encoding_utf8) {
          util::TextPosition at = util::PositionAt(text.data(), text.size(), static_cast<size_t>(parsed.offset));
          found.line = at.line;
          found.column = at.column;
        }
        if (!readOnly && KeepBrokenCopy(document->fileName, text).empty()) document->refusal = errno ? errno : EIO;
      }
    } else if (read.status == platform::ReadFileStatus::kNotRegular ||
               read.status == platform::ReadFileStatus::kFailed) {
      document->refusal = read.error ? read.error : EIO;
      found.state = read.status == platform::ReadFileStatus::kNotRegular ? SettingsFileState::kNotAFile
                                                                         : SettingsFileState::kUnreadable;
      if (read.status == platform::ReadFileStatus::kFailed) found.detail = std::strerror(read.error ? read.error : EIO);
    } else if (read.status == platform::ReadFileStatus::kRead) {
      found.state = SettingsFileState::kFound;  // empty: read as a fresh document
    }

    if (fresh) {
      doc.load_string(kEmptyDocumentText, kParseOptions);
      document->encoding = pugi::encoding_utf8;
      // Created at once; whether that worked shows at the final save.
      if (!document->refusal && !readOnly) {
        document->RemoveStaleTemporariesOnce();
        SaveResult created = ReplaceFile(document->fileName, kEmptyDocumentText);
        document->RememberOnDisk(kEmptyDocumentText, created.ok());
      }
    }
    // A refusal makes every save fail before it touches the disk.
    if (readOnly) document->refusal = EROFS;
    *out = new SettingsStore(std::move(document));
    if (check) *check = std::move(found);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

bool OpenSettingsFile(const char* fileName, zx::SettingsStorage** out, const util::XmlDocumentFactory& xml,
                      platform::Prompts* prompts) {
  return Open(fileName, out, xml, prompts, false, nullptr);
}

bool OpenSettingsFileReadOnly(const char* fileName, zx::SettingsStorage** out, const util::XmlDocumentFactory& xml,
                              SettingsFileCheck* check) {
  return Open(fileName, out, xml, nullptr, true, check);
}

zx::HResult GetValueBounded(zx::SettingsStorage* store, const char* name, int32_t* type, int32_t* length, void* data,
                            size_t capacity) {
  auto* own = dynamic_cast<SettingsStore*>(store);
  if (!own) return zx::E_FAIL;
  return own->GetValueBounded(name, type, length, data, capacity);
}

zx::HResult GetText(zx::SettingsStorage* store, const char* name, std::string* text) {
  auto* own = dynamic_cast<SettingsStore*>(store);
  if (!own) return zx::E_FAIL;
  return own->GetText(name, text);
}

}  // namespace zantrix::settings
