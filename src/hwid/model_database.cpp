#include "hwid/model_database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "hwid/model_xml.h"
#include "hwid/pci_identification.h"
#include "platform/pci_devices.h"
#include "platform/prompts.h"
#include "util/xml_document.h"

namespace zantrix::hwid {
namespace {

// Field sizes of texts that are compared but not kept.
constexpr size_t kCategoryNameSize = 80;
constexpr size_t kDllCustomIdSize = 80;

bool IsTextNode(pugi::xml_node node) {
  return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

// The whole file in a buffer from pugixml's allocator, for the document to own; null when
// it is no regular file or cannot be read. Opened without blocking, so that a FIFO under the
// name cannot stall the start; the type is checked before anything is read.
void* ReadWholeFile(const char* fileName, size_t& size) {
  int fd = open(fileName, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat st;
  void* buffer = nullptr;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const size_t expected = static_cast<size_t>(st.st_size);
    buffer = pugi::get_memory_allocation_function()(expected ? expected : 1);
    size_t used = 0;
    while (buffer && used < expected) {
      ssize_t n = read(fd, static_cast<char*>(buffer) + used, expected - used);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        pugi::get_memory_deallocation_function()(buffer);
        buffer = nullptr;
      }
      if (n <= 0) break;
      used += static_cast<size_t>(n);
    }
    size = used;
  }
  close(fd);
  return buffer;
}

// Finds the first "Chips", "Models" and "Categorys" below the document element and refuses
// an attribute given twice, which pugixml lets through but a conforming reader does not.
// pugixml's own traversal: no recursion, whatever the depth.
class SectionFinder : public pugi::xml_tree_walker {
 public:
  pugi::xml_node chips, models, categories;
  bool duplicateAttribute = false;

  bool for_each(pugi::xml_node& node) override {
    if (node.type() != pugi::node_element) return true;
    if (HasDuplicateAttribute(node)) {
      duplicateAttribute = true;
      return false;
    }
    // depth() 0 holds the document element itself (and what lies beside it).
    if ((!chips || !models || !categories) && depth() > 0) {
      const char* name = node.name();
      switch (name[0]) {
        case 'C':
        case 'c':
          if (!chips && AsciiEqualNoCase(name, "Chips")) chips = node;
          else if (!categories && AsciiEqualNoCase(name, "Categorys")) categories = node;
          break;
        case 'M':
        case 'm':
          if (!models && AsciiEqualNoCase(name, "Models")) models = node;
          break;
      }
    }
    return true;
  }

 private:
  // Linear for the usual handful of attributes, a set beyond that: an element with
  // thousands of attributes must not cost a quadratic number of comparisons.
  static bool HasDuplicateAttribute(pugi::xml_node element) {
    constexpr int kFew = 16;
    const char* few[kFew];
    int count = 0;
    pugi::xml_attribute first = element.first_attribute();
    if (!first || !first.next_attribute()) return false;
    std::unordered_set<std::string_view> many;
    for (pugi::xml_attribute a = first; a; a = a.next_attribute()) {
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
};

}  // namespace

ModelDatabase::ModelDatabase(const util::XmlDocumentFactory& xml, platform::Prompts* prompts,
                             std::string sysfsRoot)
    : xml_(xml), prompts_(prompts), sysfsRoot_(std::move(sysfsRoot)) {}

ModelDatabase::~ModelDatabase() = default;

int32_t ModelDatabase::LoadModelFile(const char* fileName) {
  chips_ = models_ = categories_ = pugi::xml_node();
  document_.reset();
  try {
    std::unique_ptr<pugi::xml_document> document = xml_.Create();
    if (!document) {
      if (prompts_) prompts_->MessageBox(nullptr, kNoXmlText, kNoXmlCaption, platform::kMbOk);
      return 0;
    }
    size_t size = 0;
    void* bytes = fileName ? ReadWholeFile(fileName, size) : nullptr;
    if (!bytes) return 0;
    // pugixml passes bytes through unchecked, and parsing changes the buffer: look first.
    const bool utf8 = IsValidUtf8(static_cast<const char*>(bytes), size);
    pugi::xml_parse_result parsed = document->load_buffer_inplace_own(bytes, size, kModelFileParseFlags);
    if (!parsed) return 0;
    // A file read as UTF-8 must be UTF-8; one read as UTF-16 or Latin-1 was converted.
    if (parsed.encoding == pugi::encoding_utf8 && !utf8) return 0;
    // Exactly one document element and no text beside it.
    int elements = 0;
    for (pugi::xml_node top = document->first_child(); top; top = top.next_sibling()) {
      if (IsTextNode(top)) return 0;
      if (top.type() == pugi::node_element) ++elements;
    }
    if (elements != 1) return 0;
    SectionFinder finder;
    document->traverse(finder);
    if (finder.duplicateAttribute) return 0;
    if (!finder.chips || !finder.models || !finder.categories) return 0;
    pugi::xml_node chips = finder.chips, models = finder.models, categories = finder.categories;
    document_ = std::move(document);
    chips_ = chips;
    models_ = models;
    categories_ = categories;
    return 1;
  } catch (...) {
    // Out of memory while reading the file: treated as a file that did not load.
    return 0;
  }
}

int32_t ModelDatabase::ScanPciDevices(int32_t version) {
  if (!document_) return 0;
  std::vector<platform::PciDevice> devices;
  if (!platform::ListPciDevices(sysfsRoot_, devices)) return 0;

  ModelIndex index(chips_, models_);
  MatchList matches;
  char hardwareId[kHardwareIdSize];
  char service[kServiceSize];
  for (const platform::PciDevice& device : devices) {
    // A property that does not fit its buffer is not read: no hardware id, no service.
    if (device.hardwareId.size() >= sizeof hardwareId) continue;
    std::memcpy(hardwareId, device.hardwareId.c_str(), device.hardwareId.size() + 1);
    if (device.service.size() >= sizeof service)
      service[0] = '\0';
    else
      std::memcpy(service, device.service.c_str(), device.service.size() + 1);

    matches.Clear();
    if (index.FindModels(hardwareId, service, matches) == 0) continue;

    for (int i = 0; i < matches.count; ++i) {
      const ModelRecord& item = matches.items[i];
      modelTable_.Insert(item.Name, item);
      if (cardManagerTable_.Contains(item.Category)) continue;
      CardManagerEntry entry;
      std::memset(&entry, 0, sizeof entry);
      // Through the interface: a failed category is tried again by its next model.
      if (FindCardManagerForCustomId(item.Category, version, item.CustomID, entry) == 1)
        cardManagerTable_.Insert(item.Category, entry);
    }
  }
  return 1;
}

pugi::xml_node ModelDatabase::FindApi(const char* category, int32_t version) const {
  if (!category) return {};
  pugi::xml_node found;
  ForEachElementChild(categories_, "Category", [&](pugi::xml_node element) {
    pugi::xml_attribute name = element.attribute("Name");
    if (!name) return true;
    char field[kCategoryNameSize];
    CopyField(field, sizeof field, name.value());
    if (!AsciiEqualNoCase(field, category)) return true;
    found = element;
    return false;
  });
  pugi::xml_node api;
  ForEachElementChild(found, "API", [&](pugi::xml_node element) {
    std::optional<int32_t> ver = ReadDecimal(element, "Ver");
    if (!ver || *ver != version) return true;
    api = element;
    return false;
  });
  return api;
}

int32_t ModelDatabase::FindCardManager(const char* category, int32_t version, CardManagerEntry& entry) {
  pugi::xml_node api = FindApi(category, version);
  if (!api) return 0;
  if (pugi::xml_node manager = FirstDescendant(api, "DefaultCardManager")) ReadText(manager, "Name", entry.Name);
  int count = 0;
  ForEachElementChild(api, "DLL", [&](pugi::xml_node dll) {
    pugi::xml_node entity = FirstDescendant(dll, "DLLEntity");
    if (!entity) return true;
    DllEntry& item = entry.Dlls[count++];
    item.Flags = FunctionFlags(dll.attribute("Function").value(), false);
    ReadText(entity, "DllName", item.DllName);
    return count < kMaxDllEntries;
  });
  entry.DllCount = count;
  return 1;
}

int32_t ModelDatabase::FindCardManagerForCustomId(const char* category, int32_t version, const char* customId,
                                                  CardManagerEntry& entry) {
  if (!customId || !*customId) return FindCardManager(category, version, entry);
  pugi::xml_node api = FindApi(category, version);
  if (!api) return 0;
  if (pugi::xml_node manager = FirstDescendant(api, "DefaultCardManager")) ReadText(manager, "Name", entry.Name);
  int count = 0;
  ForEachElementChild(api, "DLL", [&](pugi::xml_node dll) {
    pugi::xml_node match;
    ForEachElementChild(dll, nullptr, [&](pugi::xml_node child) {
      char id[kDllCustomIdSize];
      ReadText(child, "CustomID", id, sizeof id);
      if (!AsciiEqualNoCase(id, customId)) return true;
      match = child;
      return false;
    });
    if (!match) return true;
    DllEntry& item = entry.Dlls[count++];
    item.Flags = FunctionFlags(dll.attribute("Function").value(), true);
    ReadText(match, "DllName", item.DllName);
    return count < kMaxDllEntries;
  });
  entry.DllCount = count;
  return 1;
}

}  // namespace zantrix::hwid
