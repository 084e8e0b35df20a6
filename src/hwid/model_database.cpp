#include "hwid/model_database.h"

#include <bit>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "hwid/model_xml.h"
#include "hwid/pci_identification.h"
#include "platform/file_io.h"
#include "platform/pci_devices.h"
#include "platform/prompts.h"
#include "util/ascii.h"
#include "util/text_cut.h"
#include "util/text_position.h"
#include "util/xml_document.h"
#include "util/xml_wellformed.h"

namespace zantrix::hwid {
namespace {

// Field sizes of texts that are compared but not kept.
constexpr size_t kCategoryNameSize = 80;
constexpr size_t kDllCustomIdSize = 80;

bool IsTextNode(pugi::xml_node node) { return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata; }

// Whether a handle refers to something, without a call into the library: the walk below
// asks this several times for each of tens of thousands of elements.
static_assert(sizeof(pugi::xml_node) == sizeof(void*) && sizeof(pugi::xml_attribute) == sizeof(void*));
template <typename Handle>
bool Refers(Handle handle) {
  return std::bit_cast<const void*>(handle) != nullptr;
}

struct Sections {
  pugi::xml_node chips, models, categories;
};

// The section a name stands for: 0 "Chips", 1 "Models", 2 "Categorys", -1 none.
int SectionOf(std::string_view name) {
  switch (name.size()) {
    case 5: return util::AsciiEqualNoCase(name, "Chips") ? 0 : -1;
    case 6: return util::AsciiEqualNoCase(name, "Models") ? 1 : -1;
    case 9: return util::AsciiEqualNoCase(name, "Categorys") ? 2 : -1;
    default: return -1;
  }
}

// The first start tag of each section below the document element, as the byte scan meets
// them: the document element's own tag comes first and is passed over.
struct SectionTags {
  bool pastRoot = false;
  int missing = 3;
  ptrdiff_t at[3] = {-1, -1, -1};

  static bool Visit(void* context, const char* name, size_t length, size_t offset) {
    auto& tags = *static_cast<SectionTags*>(context);
    if (!tags.pastRoot) {
      tags.pastRoot = true;
      return true;
    }
    int section = SectionOf(std::string_view(name, length));
    if (section >= 0 && tags.at[section] < 0) {
      tags.at[section] = static_cast<ptrdiff_t>(offset);
      --tags.missing;
    }
    return tags.missing > 0;
  }
};

// The element below root whose name the parser left at name (an in-place parse keeps names
// where they stand in the text). Sections usually are children of the document element, so
// those are looked at first; the walk over everything is for files that put them deeper.
pugi::xml_node ElementNamedAt(pugi::xml_node root, const char* name) {
  for (pugi::xml_node child = root.first_child(); Refers(child); child = child.next_sibling())
    if (child.name() == name) return child.type() == pugi::node_element ? child : pugi::xml_node();
  return root.find_node([name](pugi::xml_node node) { return node.name() == name; });
}

// One walk over the document element and everything below it, in document order and
// without recursion, for a document the byte scan could not serve: refuses an attribute
// given twice, which pugixml lets through but a conforming reader does not (offending names
// that element), and finds the first "Chips", "Models" and "Categorys" below the document
// element.
bool WalkDocument(pugi::xml_node root, Sections& sections, pugi::xml_node& offending) {
  offending = root;
  if (util::HasDuplicateAttribute(root)) return false;
  int missing = 3;
  pugi::xml_node node = root.first_child();
  // Only elements have attributes or children, so every node is walked alike; a section must
  // be an element (an instruction has a name too).
  while (Refers(node)) {
    if (util::HasDuplicateAttribute(node)) {
      offending = node;
      return false;
    }
    if (missing > 0) {
      const char* name = node.name();
      switch (name[0]) {
        case 'C':
        case 'c':
          if (!sections.chips && node.type() == pugi::node_element && util::AsciiEqualNoCase(name, "Chips"))
            sections.chips = node, --missing;
          else if (!sections.categories && node.type() == pugi::node_element &&
                   util::AsciiEqualNoCase(name, "Categorys"))
            sections.categories = node, --missing;
          break;
        case 'M':
        case 'm':
          if (!sections.models && node.type() == pugi::node_element && util::AsciiEqualNoCase(name, "Models"))
            sections.models = node, --missing;
          break;
      }
    }
    pugi::xml_node child = node.first_child();
    if (Refers(child)) {
      node = child;
      continue;
    }
    pugi::xml_node next = node.next_sibling();
    while (!Refers(next)) {
      node = node.parent();
      if (node == root) return true;
      next = node.next_sibling();
    }
    node = next;
  }
  return true;
}

}  // namespace

ModelDatabase::ModelDatabase(const util::XmlDocumentFactory& xml, platform::Prompts* prompts, std::string sysfsRoot)
    : xml_(xml), prompts_(prompts), sysfsRoot_(std::move(sysfsRoot)) {}

ModelDatabase::~ModelDatabase() = default;

int32_t ModelDatabase::LoadModelFile(const char* fileName) {
  chips_ = models_ = categories_ = pugi::xml_node();
  document_.reset();
  loadResult_ = {};
  auto fail = [&](ModelLoadStatus status, std::string detail) {
    loadResult_.status = status;
    loadResult_.detail = std::move(detail);
    return 0;
  };
  // Where the parser stopped, read from the file as it stands: the parser took the buffer.
  auto failAt = [&](std::string detail, ptrdiff_t offset) {
    fail(ModelLoadStatus::kNotXml, std::move(detail));
    size_t size = 0;
    void* raw = nullptr;
    if (offset < 0 ||
        platform::ReadRegularFile(fileName, pugi::get_memory_allocation_function(),
                                  pugi::get_memory_deallocation_function(), &raw, &size)
                .status != platform::ReadFileStatus::kRead ||
        !raw)
      return 0;
    util::TextPosition at = util::PositionAt(static_cast<const char*>(raw), size, static_cast<size_t>(offset));
    pugi::get_memory_deallocation_function()(raw);
    loadResult_.line = at.line;
    loadResult_.column = at.column;
    return 0;
  };
  try {
    std::unique_ptr<pugi::xml_document> document = xml_.Create();
    if (!document) {
      if (prompts_) prompts_->MessageBox(nullptr, kNoXmlText, kNoXmlCaption, platform::kMbOk);
      return fail(ModelLoadStatus::kNoXmlLibrary, "no XML document can be made");
    }
    if (!fileName) return fail(ModelLoadStatus::kMissing, "no file name");
    void* bytes = nullptr;
    size_t size = 0;
    platform::ReadFileResult read = platform::ReadRegularFile(fileName, pugi::get_memory_allocation_function(),
                                                              pugi::get_memory_deallocation_function(), &bytes, &size);
    switch (read.status) {
      case platform::ReadFileStatus::kRead: break;
      case platform::ReadFileStatus::kMissing: return fail(ModelLoadStatus::kMissing, "no such file");
      case platform::ReadFileStatus::kNotRegular: return fail(ModelLoadStatus::kNotRegularFile, "not a regular file");
      default: return fail(ModelLoadStatus::kUnreadable, read.error ? std::strerror(read.error) : "cannot be read");
    }
    // An empty file is no model file either.
    if (!bytes) return fail(ModelLoadStatus::kNotXml, "empty file");
    // pugixml passes bytes through unchecked: look first. Bytes that are UTF-8 are also
    // scanned for what pugixml lets through (an attribute given twice) and for the sections,
    // which spares a walk over the whole tree; they can then be parsed in place, since the
    // parser reads them as UTF-8 (or Latin-1) and the read left a byte after them.
    const char* text = static_cast<const char*>(bytes);
    const bool utf8 = IsValidUtf8(text, size);
    SectionTags tags;
    util::StartTagScan scan;
    if (utf8) scan = util::ScanStartTags(text, size, &SectionTags::Visit, &tags);
    pugi::xml_parse_result parsed = util::ParseTakingBuffer(*document, bytes, size, kModelFileParseFlags, utf8);
    if (!parsed) {
      // Offsets count characters of the converted text when the file was not UTF-8.
      return failAt(parsed.description(), parsed.encoding == pugi::encoding_utf8 ? parsed.offset : -1);
    }
    // A file read as UTF-8 must be UTF-8; one read as UTF-16 or Latin-1 was converted.
    if (parsed.encoding == pugi::encoding_utf8 && !utf8) return fail(ModelLoadStatus::kNotXml, "not valid UTF-8");
    const bool positions = parsed.encoding == pugi::encoding_utf8;
    // Exactly one document element and no text beside it.
    pugi::xml_node root;
    for (pugi::xml_node top = document->first_child(); top; top = top.next_sibling()) {
      if (IsTextNode(top)) return failAt("text outside the document element", positions ? top.offset_debug() : -1);
      if (top.type() != pugi::node_element) continue;
      if (root) return failAt("a second document element", positions ? top.offset_debug() : -1);
      root = top;
    }
    if (!root) return fail(ModelLoadStatus::kNotXml, "no document element");
    Sections found;
    if (positions && scan.complete) {
      // Read in place: the scan's offsets are where the tree's names point.
      if (scan.duplicateAt >= 0)
        return failAt(std::string("an attribute given twice in <") + (text + scan.duplicateAt) + ">", scan.duplicateAt);
      pugi::xml_node* sections[3] = {&found.chips, &found.models, &found.categories};
      for (int i = 0; i < 3; ++i)
        if (tags.at[i] >= 0) *sections[i] = ElementNamedAt(root, text + tags.at[i]);
    } else {
      pugi::xml_node offending;
      if (!WalkDocument(root, found, offending))
        return failAt(std::string("an attribute given twice in <") + offending.name() + ">",
                      positions ? offending.offset_debug() : -1);
    }
    if (!found.chips || !found.models || !found.categories) {
      std::string missing;
      for (auto [node, name] :
           {std::pair{found.chips, "Chips"}, {found.models, "Models"}, {found.categories, "Categorys"}}) {
        if (node) continue;
        if (!missing.empty()) missing += ", ";
        missing += name;
      }
      return fail(ModelLoadStatus::kNoSections, "no " + missing);
    }
    pugi::xml_node chips = found.chips, models = found.models, categories = found.categories;
    document_ = std::move(document);
    chips_ = chips;
    models_ = models;
    categories_ = categories;
    loadResult_.status = ModelLoadStatus::kLoaded;
    return 1;
  } catch (...) {
    // Out of memory while reading the file: treated as a file that did not load.
    return fail(ModelLoadStatus::kNoMemory, "out of memory");
  }
}

ModelFileCounts ModelDatabase::CountEntries() const {
  ModelFileCounts counts;
  ForEachElementChild(chips_, "Chip", [&](pugi::xml_node chip) {
    ++counts.chips;
    ForEachElementChild(chip, "Dev", [&](pugi::xml_node) {
      ++counts.deviceIds;
      return true;
    });
    return true;
  });
  ForEachElementChild(models_, "Model", [&](pugi::xml_node) {
    ++counts.models;
    return true;
  });
  ForEachElementChild(categories_, "Category", [&](pugi::xml_node) {
    ++counts.categories;
    return true;
  });
  return counts;
}

int32_t ModelDatabase::ScanPciDevices(int32_t version) {
  if (!document_) return 0;
  ModelIndex index(chips_, models_);
  // Listing and matching go together: only a device of a known chip costs its revision, unless
  // a report wants every device's hardware id.
  std::vector<platform::PciDevice> devices;
  const bool reporting = scanReport_ != nullptr;
  if (reporting) *scanReport_ = {};
  if (!platform::ListPciDevices(sysfsRoot_, devices, [&](uint16_t vendor, uint16_t device) {
        return reporting || index.IsKnownChip(vendor, device);
      }))
    return 0;

  // Every device's query first, so that one walk of the variants serves them all.
  std::vector<int> queries(devices.size(), -1);
  for (size_t i = 0; i < devices.size(); ++i) {
    const platform::PciDevice& device = devices[i];
    // A property that does not fit its buffer is not read: no hardware id, no service.
    if (!device.revisionRead || device.hardwareId.size() >= kHardwareIdSize) continue;
    if (reporting && !index.IsKnownChip(device.vendorId, device.deviceId)) continue;
    PciDeviceId id;
    if (!ParsePciHardwareId(device.hardwareId.c_str(), id)) continue;
    queries[i] = index.AddQuery(id.SubsystemId, device.service.size() < kServiceSize ? device.service.c_str() : "");
  }
  index.Resolve();

  if (reporting) {
    scanReport_->listed = true;
    for (size_t i = 0; i < devices.size(); ++i) {
      const platform::PciDevice& device = devices[i];
      ScannedDevice& seen = scanReport_->devices.emplace_back();
      seen.address = device.name;
      seen.hardwareId = device.hardwareId;
      seen.service = device.service.size() < kServiceSize ? device.service : std::string();
      seen.knownChip = queries[i] >= 0;
      if (queries[i] < 0) continue;
      const MatchList& matches = index.Matches(queries[i]);
      seen.models.assign(matches.items, matches.items + matches.count);
    }
  }

  for (int query : queries) {
    if (query < 0) continue;
    const MatchList& matches = index.Matches(query);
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
    util::CopyCut(field, sizeof field, name.value());
    if (!util::AsciiEqualNoCase(field, category)) return true;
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
      if (!util::AsciiEqualNoCase(id, customId)) return true;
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
