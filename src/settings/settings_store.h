// SettingsStorage on pugixml: a file store on one settings file, and section stores on the
// "Settings" elements inside it. Extensions rely on the slot order, the results and the
// file layout.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <pugixml.hpp>

#include "platform/prompts.h"
#include "settings/file_save.h"
#include "settings/name_index.h"
#include "util/xml_document.h"
#include "zantrix/settings_storage.h"

namespace zantrix::settings {

// What a newly created settings file holds, byte for byte.
inline constexpr const char* kEmptyDocumentText = "<?xml version=\"1.0\"?>\n<Root/>";
// Shown when the final save fails; the whole text is cut to 127 characters.
inline constexpr const char* kReadOnlyMessageFormat = "File: '%s' may be read-only file. Make it writable.";
inline constexpr size_t kMessageSize = 128;

// The document of one file store, shared with every section opened from it.
struct SettingsDocument {
  SettingsDocument(std::unique_ptr<pugi::xml_document> document, std::string name, platform::Prompts* prompts)
      : xml(std::move(document)), fileName(std::move(name)), prompts(prompts), index(*xml) {}

  // Writes the whole document under the file name, atomically. A document read in another
  // encoding than UTF-8 that has come to hold what that encoding cannot (a character beyond
  // ISO-8859-1, bytes that are no UTF-8) is written as UTF-8 from then on, its declaration
  // saying so: the other encoding would turn them into '?' or drop them.
  SaveResult Save();
  // The first save of a document first clears what killed saves of its file left behind.
  void RemoveStaleTemporariesOnce() const;
  // After a read or a write: bytes are what the file now holds (known false: unknown).
  void RememberOnDisk(std::string bytes, bool known);

  std::unique_ptr<pugi::xml_document> xml;
  std::string fileName;        // the whole name, however long
  platform::Prompts* prompts;  // Not owned; may be null (no message then).
  // Written back in the encoding it was read in, so a file declared ISO-8859-1 stays so.
  pugi::xml_encoding encoding = pugi::encoding_utf8;
  // Nonzero when the name stands for something we could not read (a folder, an unreadable
  // file) or could not keep a copy of: it is never replaced, and every save fails with it.
  int refusal = 0;
  mutable bool sweptTemporaries = false;
  // The bytes the file holds as this document last read or wrote them, and its stamp then;
  // a save that would write the same bytes to the same, untouched file is left out, which
  // spares a page's start the two flushes to the disk. Unset for a file that was broken,
  // held what the document lost, or was never read whole: that one is always written.
  std::string onDisk;
  FileStamp onDiskStamp;
  NameIndex index;
};

class SettingsStore final : public zx::SettingsStorage {
 public:
  // A file store, count 1, owning its document.
  explicit SettingsStore(std::unique_ptr<SettingsDocument> document);
  // A section store on element, count 1, holding one reference on parent.
  SettingsStore(SettingsStore* parent, pugi::xml_node element);

  zx::HResult ZX_CALL QueryInterface(const zx::Guid* iid, void** out) override;
  uint32_t ZX_CALL AddRef() override;
  uint32_t ZX_CALL Release() override;
  zx::HResult ZX_CALL GetValue(const char* name, int32_t* type, int32_t* length, void* data) override;
  zx::HResult ZX_CALL SetValue(const char* name, int32_t type, int32_t length, const void* data) override;
  zx::HResult ZX_CALL CreateSection(const char* name, zx::SettingsStorage** out) override;
  zx::HResult ZX_CALL OpenSection(const char* name, zx::SettingsStorage** out) override;
  zx::HResult ZX_CALL ReservedMethod() override;

  // GetValue that writes at most capacity bytes at data: a text is cut (and terminated) to
  // fit, a byte block is cut to capacity, an integer needs 4 bytes or is not written.
  zx::HResult GetValueBounded(const char* name, int32_t* type, int32_t* length, void* data, size_t capacity);
  // The whole "Data" text of a Type 3 setting; E_FAIL (text untouched) for a missing
  // setting, another type, or no "Data".
  zx::HResult GetText(const char* name, std::string* text);

 private:
  ~SettingsStore() = default;
  pugi::xml_node Find(NameIndex::Kind kind, const char* name);
  zx::HResult Section(const char* name, bool create, zx::SettingsStorage** out);

  std::atomic<uint32_t> references_{1};
  pugi::xml_node element_;
  SettingsStore* parent_ = nullptr;          // section stores: one reference held
  std::unique_ptr<SettingsDocument> owned_;  // file stores
  SettingsDocument* document_;               // the file store's document; Not owned by sections.
};

// Opens a store on a settings file. false (out untouched) when no XML document can be
// created. A missing file is created at once holding kEmptyDocumentText. A file that cannot
// be parsed, or that is not well-formed in a way pugixml lets through (util::IsWellFormed),
// is first kept beside itself (KeepBrokenCopy), then replaced by that text; when
// no copy can be kept it is left alone and the store refuses to save over it. So is a file
// that reads, but holds what its document cannot (FindUnkeptText): it is kept beside itself
// before any save, and the store works on what could be read. prompts
// answers the message of a failed final save; null shows none. Anything but a regular file
// (a folder, a pipe, a device) is never read, never waited on and never replaced.
bool OpenSettingsFile(const char* fileName, zx::SettingsStorage** out, const util::XmlDocumentFactory& xml,
                      platform::Prompts* prompts);

// What a start finds under a settings file name.
enum class SettingsFileState {
  kFound,       // read as it stands
  kMissing,     // a start creates it
  kBroken,      // not XML, or not well-formed: a start keeps a copy and starts afresh
  kUnkeptText,  // read, but it holds what the document cannot (a UTF-16 surrogate without
                // its pair, a zero character): a start keeps a copy, then saves what it read
  kNotAFile,    // a folder, a pipe, a device: never read, and saving into it fails
  kUnreadable,  // there, but it cannot be read: saving over it fails
};

struct SettingsFileCheck {
  SettingsFileState state = SettingsFileState::kMissing;
  std::string detail;  // kBroken: the parser's words; kUnkeptText: what; kUnreadable: the system's
  int line = 0;        // kBroken: where the parser stopped, kUnkeptText: where that is; from 1, 0 when unknown
  int column = 0;
};

// OpenSettingsFile that writes nothing, ever: the store reads what a start would read (an
// empty document for a missing or broken file), but no file is created, copied or replaced,
// and the store never saves. check (may be null) receives what a start would find.
bool OpenSettingsFileReadOnly(const char* fileName, zx::SettingsStorage** out, const util::XmlDocumentFactory& xml,
                              SettingsFileCheck* check);

// The host's own reads into fixed buffers: GetValueBounded on a store this library made;
// E_FAIL for any other store.
zx::HResult GetValueBounded(zx::SettingsStorage* store, const char* name, int32_t* type, int32_t* length, void* data,
                            size_t capacity);
// SettingsStore::GetText on a store this library made; E_FAIL for any other store.
zx::HResult GetText(zx::SettingsStorage* store, const char* name, std::string* text);

}  // namespace zantrix::settings
