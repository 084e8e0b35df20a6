// The model file loader on any bytes. What a loaded file answers must agree with plain walks
// over the parsed document: the counts, the index a scan matches devices with against the
// one-device-at-a-time match, and a scan of generated devices against those matches. Whether
// the bytes are UTF-8 must agree with a plain byte-by-byte check, both for the loader's own
// check and for the file it reads or refuses.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_util.h"
#include "hwid/model_database.h"
#include "hwid/model_xml.h"
#include "hwid/pci_identification.h"
#include "platform/pci_devices.h"
#include "util/ascii.h"
#include "util/xml_document.h"
#include "util/xml_wellformed.h"

namespace {

using namespace zantrix;
using namespace zantrix::hwid;

constexpr size_t kMaxQueries = 48;
constexpr size_t kMaxScanned = 4;

bool Terminated(const char* field, size_t size) { return std::memchr(field, '\0', size) != nullptr; }

// Well-formed UTF-8 by the table of allowed byte ranges for each lead byte, one byte at a
// time, and no zero byte: what the loader's own check must say.
bool PlainUtf8(const uint8_t* s, size_t n) {
  size_t i = 0;
  while (i < n) {
    const uint8_t b = s[i];
    if (b == 0) return false;
    if (b < 0x80) {
      ++i;
      continue;
    }
    size_t length;
    uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
    if (b >= 0xC2 && b <= 0xDF)
      length = 2;
    else if (b == 0xE0)
      length = 3, low = 0xA0;
    else if (b == 0xED)
      length = 3, high = 0x9F;
    else if (b >= 0xE1 && b <= 0xEF)
      length = 3;
    else if (b == 0xF0)
      length = 4, low = 0x90;
    else if (b == 0xF4)
      length = 4, high = 0x8F;
    else if (b >= 0xF1 && b <= 0xF3)
      length = 4;
    else
      return false;
    if (n - i < length) return false;
    if (s[i + 1] < low || s[i + 1] > high) return false;
    for (size_t k = 2; k < length; ++k)
      if (s[i + k] < 0x80 || s[i + k] > 0xBF) return false;
    i += length;
  }
  return true;
}

// Element children named name (letter case aside) up to the first child that is no element.
int CountChildren(pugi::xml_node parent, const char* name) {
  int n = 0;
  for (pugi::xml_node c = parent.first_child(); c && c.type() == pugi::node_element; c = c.next_sibling())
    if (util::AsciiEqualNoCase(c.name(), name)) ++n;
  return n;
}

bool SameRecord(const ModelRecord& a, const ModelRecord& b) {
  return std::strcmp(a.Name, b.Name) == 0 && std::strcmp(a.Category, b.Category) == 0 &&
         std::strcmp(a.CustomID, b.CustomID) == 0 && a.DefModelID == b.DefModelID &&
         a.CapAudioModelID == b.CapAudioModelID;
}

void CheckRecord(const ModelRecord& r) {
  FUZZ_CHECK(Terminated(r.Name, sizeof r.Name));
  FUZZ_CHECK(Terminated(r.Category, sizeof r.Category));
  FUZZ_CHECK(Terminated(r.CustomID, sizeof r.CustomID));
}

void CheckEntry(const CardManagerEntry& e) {
  FUZZ_CHECK(Terminated(e.Name, sizeof e.Name));
  FUZZ_CHECK(e.Reserved == 0);
  FUZZ_CHECK(e.DllCount >= 0 && e.DllCount <= kMaxDllEntries);
  for (int i = 0; i < e.DllCount; ++i) {
    FUZZ_CHECK(Terminated(e.Dlls[i].DllName, sizeof e.Dlls[i].DllName));
    FUZZ_CHECK((e.Dlls[i].Flags & ~0xFu) == 0);
  }
}

struct Query {
  uint16_t vendor, device, subsystemVendor, subsystemDevice;
  std::string service;
  bool hasService;
};

// Devices worth asking about: the chips the file names, under the subsystem ids and services
// its variants name, and a few that fit nothing.
std::vector<Query> QueriesOf(const ModelDatabase& db) {
  std::vector<std::pair<uint16_t, uint16_t>> chips;
  for (pugi::xml_node chip = db.chipsElement().first_child(); chip && chips.size() < 8; chip = chip.next_sibling()) {
    uint16_t vendor = static_cast<uint16_t>(ReadHex(chip, "VendorID"));
    for (pugi::xml_node dev = chip.first_child(); dev && chips.size() < 8; dev = dev.next_sibling())
      chips.emplace_back(vendor, static_cast<uint16_t>(ReadHex(dev, "ID")));
  }
  chips.emplace_back(0x1234, 0x5678);
  std::vector<std::pair<uint32_t, std::string>> variants = {{0, ""}};
  for (pugi::xml_node model = db.modelsElement().first_child(); model && variants.size() < 6;
       model = model.next_sibling()) {
    pugi::xml_node list = FirstDescendant(model, "Chips");
    for (pugi::xml_node v = list.first_child(); v && variants.size() < 6; v = v.next_sibling())
      variants.emplace_back(ReadHex(v, "SubSystemID"), v.attribute("Service").value());
  }
  std::vector<Query> queries;
  for (auto [vendor, device] : chips) {
    for (const auto& [subsystem, service] : variants) {
      if (queries.size() >= kMaxQueries) return queries;
      queries.push_back({vendor, device, static_cast<uint16_t>(subsystem), static_cast<uint16_t>(subsystem >> 16),
                         service, !service.empty()});
      std::string upper = service;
      for (char& c : upper) c = util::AsciiUpper(c);
      if (!service.empty() && queries.size() < kMaxQueries)
        queries.push_back(
            {vendor, device, static_cast<uint16_t>(subsystem), static_cast<uint16_t>(subsystem >> 16), upper, true});
    }
  }
  return queries;
}

std::string HardwareId(const Query& q) {
  return platform::FormatPciHardwareId(q.vendor, q.device, q.subsystemVendor, q.subsystemDevice, 1);
}

void CheckCounts(const ModelDatabase& db) {
  ModelFileCounts counts = db.CountEntries();
  FUZZ_CHECK(counts.chips == CountChildren(db.chipsElement(), "Chip"));
  FUZZ_CHECK(counts.models == CountChildren(db.modelsElement(), "Model"));
  FUZZ_CHECK(counts.categories == CountChildren(db.categoriesElement(), "Category"));
  int devs = 0;
  for (pugi::xml_node c = db.chipsElement().first_child(); c && c.type() == pugi::node_element; c = c.next_sibling())
    if (util::AsciiEqualNoCase(c.name(), "Chip")) devs += CountChildren(c, "Dev");
  FUZZ_CHECK(counts.deviceIds == devs);
}

// The index, one device at a time and all devices in one walk, against the plain match.
void CheckIndex(const ModelDatabase& db, const std::vector<Query>& queries) {
  ModelIndex single(db.chipsElement(), db.modelsElement());
  ModelIndex batch(db.chipsElement(), db.modelsElement());
  std::vector<MatchList> expected(queries.size());
  std::vector<int> batchQueries(queries.size(), -1);
  for (size_t i = 0; i < queries.size(); ++i) {
    const Query& q = queries[i];
    std::string id = HardwareId(q);
    const char* service = q.hasService ? q.service.c_str() : nullptr;
    int plain = FindModels(db.chipsElement(), db.modelsElement(), id.c_str(), service, expected[i]);
    FUZZ_CHECK(plain == expected[i].count && plain >= 0 && plain <= kMaxMatches);
    bool known = FindChip(db.chipsElement(), q.vendor, q.device);
    FUZZ_CHECK(single.IsKnownChip(q.vendor, q.device) == known);
    FUZZ_CHECK(known || plain == 0);
    MatchList got;
    FUZZ_CHECK(single.FindModels(id.c_str(), service, got) == plain);
    FUZZ_CHECK(got.count == plain);
    for (int m = 0; m < plain; ++m) {
      CheckRecord(expected[i].items[m]);
      FUZZ_CHECK(SameRecord(got.items[m], expected[i].items[m]));
    }
    if (known) batchQueries[i] = batch.AddQuery(uint32_t{q.subsystemDevice} << 16 | q.subsystemVendor, service);
  }
  batch.Resolve();
  for (size_t i = 0; i < queries.size(); ++i) {
    if (batchQueries[i] < 0) continue;
    const MatchList& got = batch.Matches(batchQueries[i]);
    FUZZ_CHECK(got.count == expected[i].count);
    for (int m = 0; m < got.count; ++m) FUZZ_CHECK(SameRecord(got.items[m], expected[i].items[m]));
  }
}

void CheckCardManagers(ModelDatabase& db) {
  int checked = 0;
  for (pugi::xml_node cat = db.categoriesElement().first_child(); cat && checked < 6; cat = cat.next_sibling()) {
    const char* name = cat.attribute("Name").value();
    for (pugi::xml_node api = cat.first_child(); api && checked < 6; api = api.next_sibling(), ++checked) {
      int32_t version = ReadDecimal(api, "Ver").value_or(-1);
      CardManagerEntry plain, empty, custom;
      std::memset(&plain, 0, sizeof plain);
      std::memset(&empty, 0, sizeof empty);
      std::memset(&custom, 0, sizeof custom);
      int32_t r = db.FindCardManager(name, version, plain);
      FUZZ_CHECK(r == 0 || r == 1);
      CheckEntry(plain);
      FUZZ_CHECK(db.FindCardManagerForCustomId(name, version, "", empty) == r);
      FUZZ_CHECK(std::memcmp(&plain, &empty, sizeof plain) == 0);
      // The first custom id in the file, if any.
      pugi::xml_node withId =
          cat.find_node([](pugi::xml_node n) { return static_cast<bool>(n.attribute("CustomID")); });
      const char* id = withId ? withId.attribute("CustomID").value() : "x";
      int32_t rc = db.FindCardManagerForCustomId(name, version, id, custom);
      FUZZ_CHECK(rc == r || !*id);
      CheckEntry(custom);
      if (r == 0) FUZZ_CHECK(plain.Name[0] == 0 && plain.DllCount == 0);
    }
  }
}

// A scan of a few generated devices: its report and tables agree with the plain match.
void CheckScan(ModelDatabase& db, const std::vector<Query>& queries, const std::string& sysfs) {
  std::string devices = sysfs + "/bus/pci/devices";
  std::filesystem::create_directories(devices);
  std::vector<const Query*> laid;
  for (size_t i = 0; i < queries.size() && laid.size() < kMaxScanned; i += 1 + queries.size() / kMaxScanned) {
    const Query& q = queries[i];
    char name[32], uevent[256];
    std::snprintf(name, sizeof name, "0000:%02zx:00.0", laid.size());
    std::snprintf(uevent, sizeof uevent, "%s%s%sPCI_ID=%04X:%04X\nPCI_SUBSYS_ID=%04X:%04X\n",
                  q.hasService ? "DRIVER=" : "", q.hasService ? q.service.c_str() : "", q.hasService ? "\n" : "",
                  q.vendor, q.device, q.subsystemVendor, q.subsystemDevice);
    std::string folder = devices + "/" + name;
    std::filesystem::create_directory(folder);
    fuzz::WriteBytes(folder + "/uevent", uevent);
    fuzz::WriteBytes(folder + "/revision", "0x01\n");
    laid.push_back(&q);
  }
  PciScanReport report;
  db.ReportScanTo(&report);
  FUZZ_CHECK(db.ScanPciDevices(5) == 1);
  db.ReportScanTo(nullptr);
  FUZZ_CHECK(report.listed);
  // A service with a line end or one too long for its buffer does not come back as written.
  size_t at = 0;
  for (const Query* q : laid) {
    if (q->service.find('\n') != std::string::npos || q->service.size() >= kServiceSize) return;
  }
  FUZZ_CHECK(report.devices.size() == laid.size());
  for (const Query* q : laid) {
    const ScannedDevice& seen = report.devices[at++];
    FUZZ_CHECK(seen.hardwareId == HardwareId(*q));
    FUZZ_CHECK(seen.service == q->service);
    FUZZ_CHECK(seen.knownChip == FindChip(db.chipsElement(), q->vendor, q->device));
    MatchList expected;
    FindModels(db.chipsElement(), db.modelsElement(), seen.hardwareId.c_str(), seen.service.c_str(), expected);
    FUZZ_CHECK(static_cast<int>(seen.models.size()) == expected.count);
    for (int m = 0; m < expected.count; ++m) {
      FUZZ_CHECK(SameRecord(seen.models[m], expected.items[m]));
      const ModelRecord* kept = db.modelTable().Find(expected.items[m].Name);
      FUZZ_CHECK(kept != nullptr);
      CheckRecord(*kept);
      // Every category a model names that has a card manager of this version is in the table.
      CardManagerEntry entry;
      std::memset(&entry, 0, sizeof entry);
      if (db.FindCardManagerForCustomId(kept->Category, 5, kept->CustomID, entry) == 1)
        FUZZ_CHECK(db.cardManagerTable().Contains(kept->Category));
    }
  }
  for (const auto& [category, entry] : db.cardManagerTable()) CheckEntry(entry);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // libFuzzer's buffer is exactly size bytes: a read beyond them is reported.
  const bool utf8 = PlainUtf8(data, size);
  FUZZ_CHECK(IsValidUtf8(reinterpret_cast<const char*>(data), size) == utf8);
  const fuzz::ScratchFolder& scratch = fuzz::Scratch();
  scratch.Reset();
  std::string file = scratch.File("models.xml");
  FUZZ_CHECK(fuzz::WriteBytes(file, std::string_view(reinterpret_cast<const char*>(data), size)));
  std::string sysfs = scratch.File("sys");
  ModelDatabase db(util::DefaultXmlDocumentFactory(), nullptr, sysfs);
  int32_t loaded = db.LoadModelFile(file.c_str());
  const ModelLoadResult& result = db.loadResult();
  // The same bytes parsed into a tree of their own, and walked element by element for an
  // attribute given twice: what the loader's byte scan stands in for.
  pugi::xml_document tree;
  const pugi::xml_parse_result treeParsed = tree.load_buffer(data, size, kModelFileParseFlags);
  pugi::xml_node repeated =
      treeParsed ? tree.find_node([](pugi::xml_node n) { return util::HasDuplicateAttribute(n); }) : pugi::xml_node();
  if (utf8 && treeParsed && treeParsed.encoding == pugi::encoding_utf8) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const util::StartTagScan scan = util::ScanStartTags(text.c_str(), size);
    // Where the scan read the whole text, it names the first element that repeats one.
    if (scan.complete) FUZZ_CHECK(scan.duplicateAt == (repeated ? repeated.offset_debug() : -1));
  }
  // The loader parses in place where the bytes allow it: it accepts and refuses what a parse
  // of a copy does.
  if (!treeParsed) FUZZ_CHECK(loaded != 1);
  for (int status = pugi::status_file_not_found; treeParsed && status <= pugi::status_no_document_element; ++status) {
    pugi::xml_parse_result failed;
    failed.status = static_cast<pugi::xml_parse_status>(status);
    FUZZ_CHECK(result.detail != failed.description());
  }
  if (result.detail.rfind("an attribute given twice", 0) == 0) FUZZ_CHECK(repeated);
  if (loaded == 1) FUZZ_CHECK(!repeated);
  FUZZ_CHECK((loaded == 1) == (result.status == ModelLoadStatus::kLoaded));
  FUZZ_CHECK(result.line >= 0 && result.column >= 0);
  if (loaded != 1) {
    FUZZ_CHECK(!result.detail.empty());
    FUZZ_CHECK(result.detail != "not valid UTF-8" || !utf8);
    FUZZ_CHECK(!db.chipsElement() && !db.modelsElement() && !db.categoriesElement());
    ModelFileCounts counts = db.CountEntries();
    FUZZ_CHECK(counts.chips == 0 && counts.models == 0 && counts.categories == 0 && counts.deviceIds == 0);
    FUZZ_CHECK(db.ScanPciDevices(5) == 0);
    return 0;
  }
  FUZZ_CHECK(db.chipsElement() && db.modelsElement() && db.categoriesElement());
  // Parsed again from a copy of the bytes: a loaded file has one document element and no
  // text beside it.
  {
    pugi::xml_document copy;
    pugi::xml_parse_result parsed = copy.load_buffer(data, size, kModelFileParseFlags);
    FUZZ_CHECK(parsed);
    // Read as UTF-8, so it must be UTF-8; other encodings were converted.
    FUZZ_CHECK(parsed.encoding != pugi::encoding_utf8 || utf8);
    int elements = 0;
    for (pugi::xml_node top = copy.first_child(); top; top = top.next_sibling()) {
      FUZZ_CHECK(top.type() != pugi::node_pcdata && top.type() != pugi::node_cdata);
      elements += top.type() == pugi::node_element;
    }
    FUZZ_CHECK(elements == 1);
  }
  CheckCounts(db);
  std::vector<Query> queries = QueriesOf(db);
  CheckIndex(db, queries);
  CheckCardManagers(db);
  CheckScan(db, queries, sysfs);
  return 0;
}
