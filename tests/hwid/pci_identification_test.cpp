/*
 * Checks how PCI hardware ids are matched to the chips and models of an XML model file, and how a
 * scan of the device folder fills the model and card-manager tables from the matches. The tests
 * build on each other: parsing an id, looking up its chip, finding the variants that fit, then the
 * scan that applies all of this to a fake sysfs tree. The Find helper runs each query both as a
 * walk over the XML elements and through ModelIndex, and the two must agree in content and order.
 * For the scan, a database that notes its card-manager look-ups shows which device's model decided
 * an entry.
 */
#include "hwid/pci_identification.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hwid/model_database.h"
#include "hwid/sysfs_tree.h"
#include "support/temp_dir.h"
#include "util/xml_document.h"

namespace zantrix::hwid {
namespace {

using test::FakePciDevice;
using test::SysfsTree;

TEST(ParsePciHardwareId, Cases) {
  struct Row {
    const char* text;
    bool ok;
    // SubsystemId is the whole number after SUBSYS_, with the subsystem device in the upper 16
    // bits and the subsystem vendor in the lower: 9ABC1234 is device 9ABC of vendor 1234.
    PciDeviceId id;
  } rows[] = {
      {"PCI\\VEN_1234&DEV_5678&SUBSYS_9ABC1234&REV_01", true, {0x1234, 0x5678, 0x9ABC1234}},
      {"pci\\VEN_1234&DEV_5678&SUBSYS_9ABC1234", true, {0x1234, 0x5678, 0x9ABC1234}},  // prefix in any case
      {"Pci\\SUBSYS_00000001&DEV_2&VEN_3", true, {0x3, 0x2, 0x1}},                     // the three in any order
      {"PCI\\VEN_1234&DEV_5678&SUBSYS_", true, {0x1234, 0x5678, 0}},                   // no digit: 0
      {"PCI\\VEN_0x1131&DEV_ 7160&SUBSYS_abcd0001", true, {0x1131, 0x7160, 0xABCD0001}},
      {"PCI\\VEN_1&DEV_2&SUBSYS_3&VEN_4", true, {0x1, 0x2, 0x3}},  // the first of each counts
      {"PCI\\ven_1234&DEV_5678&SUBSYS_9ABC1234", false, {}},       // the keys in upper case only
      {"PCI\\VEN_1234&dev_5678&SUBSYS_9ABC1234", false, {}},
      {"PCI\\VEN_1234&DEV_5678", false, {}},
      {"USB\\VEN_1234&DEV_5678&SUBSYS_9ABC1234", false, {}},
      {"PCI/VEN_1234&DEV_5678&SUBSYS_9ABC1234", false, {}},
      {"PCI", false, {}},
      {"", false, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    // Holds values that no row expects, so a partial write before a refusal would show, for
    // example when VEN_ and DEV_ were read but SUBSYS_ is missing.
    PciDeviceId id = {0xDEAD, 0xBEEF, 0xF00D};
    ASSERT_EQ(ParsePciHardwareId(r.text, id), r.ok);
    PciDeviceId expected = r.ok ? r.id : PciDeviceId{0xDEAD, 0xBEEF, 0xF00D};  // unwritten on false
    EXPECT_EQ(id.VendorId, expected.VendorId);
    EXPECT_EQ(id.DeviceId, expected.DeviceId);
    EXPECT_EQ(id.SubsystemId, expected.SubsystemId);
  }
  PciDeviceId id;
  EXPECT_FALSE(ParsePciHardwareId(nullptr, id));
}

// The chips, models and categories most cases run against. White space everywhere: it must
// not end any walk.
constexpr const char* kModels = R"(<?xml version="1.0"?>
<ModelData>
  <Chips>
    <Chip VendorID="1131" Name="SAA7160"><Dev ID="7160"/><Dev ID="7162"/></Chip>
    <Chip VendorID="0x14F1" Name="CX23880"><Dev ID="8800"/></Chip>
    <Chip VendorID="1131" Name="SAA7134"><Dev ID="7134"/></Chip>
    <Chip VendorID="10EE" Name="Late"><!-- devices follow --><Dev ID="0007"/></Chip>
  </Chips>
  <Models>
    <Model Name="Alpha" Category="Capture" DefModelID="12345" CapAudioModelID="0x0A">
      <Chips><V Service="CAPDRV" SubSystemID="11110001"/></Chips>
    </Model>
    <Model Name="Beta" Category="Capture" CustomID="B1" DefModelID="2" CapAudioModelID="3">
      <Chips><V SubSystemID="22220001"/><V SubSystemID="0x22220001"/><W SubSystemID="22220002"/></Chips>
    </Model>
    <Model Name="Gamma" Category="Other" DefModelID="0x33">
      <Info><Chips><V Service="otherdrv"/></Chips></Info>
    </Model>
    <Model Name="NoVariants" Category="Capture"/>
    <Model Name="Delta" Category="Unserved">
      <Chips><V SubSystemID="44440001"/></Chips>
    </Model>
  </Models>
  <Categorys>
    <Category Name="Capture">
      <API Ver="5">
        <DefaultCardManager Name="CaptureMgr.dll"/>
        <DLL Function="V-R-">
          <DLLEntity DllName="plain.dll"/>
          <Entry CustomID="B1" DllName="custom.dll"/>
        </DLL>
      </API>
    </Category>
    <Category Name="Other"><API Ver="5"><DefaultCardManager Name="OtherMgr.dll"/></API></Category>
  </Categorys>
</ModelData>
)";

// Reads only the first count items, since the array behind them has a fixed size and the rest of
// it holds no match. The order is kept, so comparisons check it too.
std::vector<std::string> Names(const MatchList& list) {
  std::vector<std::string> names;
  for (int i = 0; i < list.count; ++i) names.emplace_back(list.items[i].Name);
  return names;
}

// Loads kModels before each test. A test may call Load again to replace the XML, and then takes
// its elements from db_ afresh and builds new indexes, as Find does on each call.
class Identification : public ::testing::Test {
 protected:
  void SetUp() override { Load(kModels); }
  void Load(const std::string& xml) { ASSERT_EQ(db_.LoadModelFile(dir_.Write("m.xml", xml).c_str()), 1); }
  // FindModels on the elements, checked against the index the scan uses.
  std::vector<std::string> Find(const char* hardwareId, const char* service) {
    // Both lists start empty because FindModels appends. Only for an empty list does the returned
    // number equal count, as the check below expects.
    MatchList direct, indexed;
    int n = FindModels(db_.chipsElement(), db_.modelsElement(), hardwareId, service, direct);
    EXPECT_EQ(n, direct.count);
    ModelIndex index(db_.chipsElement(), db_.modelsElement());
    EXPECT_EQ(index.FindModels(hardwareId, service, indexed), n) << "index and walk agree";
    EXPECT_EQ(Names(indexed), Names(direct));
    return Names(direct);
  }

  test::TempDir dir_;
  // Members are initialised in the order of their declaration, so dir_ has to stay above db_,
  // which takes its path.
  ModelDatabase db_{util::DefaultXmlDocumentFactory(), nullptr, dir_.path()};
};

TEST_F(Identification, FindChip) {
  pugi::xml_node chips = db_.chipsElement();
  ModelIndex index(chips, db_.modelsElement());
  struct Row {
    uint32_t vendor, device;
    bool known;
  } rows[] = {
      {0x1131, 0x7160, true},  {0x1131, 0x7162, true},  {0x1131, 0x7134, true},  // a later Chip of the same vendor
      {0x14F1, 0x8800, true},  {0x14F1, 0x7160, false}, {0x1131, 0x8800, false},
      {0x10EE, 0x0007, false},  // a comment ends that Chip's devices
      {0, 0, false},
  };
  for (const Row& r : rows) {
    // Each pair goes through the walk and the index, so a rule changed in only one of them shows.
    // 1131:7134 stands in the second Chip of vendor 1131, so a search may not give up at the first
    // Chip whose vendor fits.
    EXPECT_EQ(FindChip(chips, r.vendor, r.device), r.known) << std::hex << r.vendor << ":" << r.device;
    EXPECT_EQ(index.IsKnownChip(r.vendor, r.device), r.known) << std::hex << r.vendor << ":" << r.device;
  }
}

// A known chip is required first. Then a variant fits if its SubSystemID equals the device's, or
// the device's is 0, and if its Service, when it has one, equals the device's in any letter case.
// For subsystem 0 and "CapDrv" this gives Alpha once, Beta three times and Delta once, while Gamma
// drops out because it names otherdrv.
TEST_F(Identification, FindModels) {
  using V = std::vector<std::string>;
  struct Row {
    const char* what;
    const char* hardwareId;
    const char* service;
    // One name for each fitting variant, in file order, so a model with two fitting variants
    // stands here twice.
    V models;
  } rows[] = {
      {"service in other letter case", "PCI\\VEN_1131&DEV_7160&SUBSYS_11110001&REV_01", "capdrv", {"Alpha"}},
      {"a variant with Service does not fit a device without one",
       "PCI\\VEN_1131&DEV_7160&SUBSYS_11110001&REV_01",
       "",
       {}},
      {"other service", "PCI\\VEN_1131&DEV_7160&SUBSYS_11110001&REV_01", "capdrv2", {}},
      {"two fitting variants: the model twice", "PCI\\VEN_1131&DEV_7160&SUBSYS_22220001&REV_01", "", {"Beta", "Beta"}},
      {"a variant without Service fits any service",
       "PCI\\VEN_1131&DEV_7162&SUBSYS_22220001",
       "anything",
       {"Beta", "Beta"}},
      {"variant element names are not looked at", "PCI\\VEN_1131&DEV_7134&SUBSYS_22220002", "", {"Beta"}},
      {"the variant's chip is not compared", "PCI\\VEN_14F1&DEV_8800&SUBSYS_44440001", "", {"Delta"}},
      {"subsystem 0 fits every variant whose service fits",
       "PCI\\VEN_1131&DEV_7160&SUBSYS_00000000",
       "CapDrv",
       {"Alpha", "Beta", "Beta", "Beta", "Delta"}},
      {"subsystem 0, a variant without SubSystemID, deeper Chips",
       "PCI\\VEN_1131&DEV_7160&SUBSYS_00000000",
       "OTHERDRV",
       {"Beta", "Beta", "Beta", "Gamma", "Delta"}},
      {"subsystem 0 without a service",
       "PCI\\VEN_1131&DEV_7160&SUBSYS_00000000&REV_01",
       "",
       {"Beta", "Beta", "Beta", "Delta"}},
      {"a variant without SubSystemID does not fit a nonzero subsystem",
       "PCI\\VEN_1131&DEV_7160&SUBSYS_00000001",
       "otherdrv",
       {}},
      {"null service is none", "PCI\\VEN_1131&DEV_7160&SUBSYS_22220002", nullptr, {"Beta"}},
      {"pci\\ in lower case is accepted", "pci\\VEN_1131&DEV_7160&SUBSYS_22220002", "", {"Beta"}},
      {"ven_ in lower case is not", "PCI\\ven_1131&DEV_7160&SUBSYS_22220002", "", {}},
      {"unknown chip, whatever Models says", "PCI\\VEN_1131&DEV_9999&SUBSYS_22220001", "", {}},
      {"known vendor, another chip's device", "PCI\\VEN_14F1&DEV_7160&SUBSYS_22220001", "", {}},
      {"device of a Chip whose first child is a comment", "PCI\\VEN_10EE&DEV_0007&SUBSYS_00000000", "", {}},
      {"no variant with that subsystem", "PCI\\VEN_1131&DEV_7160&SUBSYS_99990000", "", {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(Find(r.hardwareId, r.service), r.models);
  }
  // All devices of one scan through one index: every query is resolved by the same walk,
  // and devices of the same subsystem and service (letter case aside) share a query.
  ModelIndex index(db_.chipsElement(), db_.modelsElement());
  // Holds one number per row, with -1 for a row whose id does not parse or whose chip is unknown,
  // so that position i still belongs to rows[i] in the loop below.
  std::vector<int> queries;
  for (const Row& r : rows) {
    PciDeviceId id;
    // The parse has to come first: it leaves id unwritten when it fails, and the chip may not be
    // looked up with those values.
    bool known = ParsePciHardwareId(r.hardwareId, id) && index.IsKnownChip(id.VendorId, id.DeviceId);
    queries.push_back(known ? index.AddQuery(id.SubsystemId, r.service) : -1);
  }
  // Shared queries save work when many like devices are scanned. The numbers must differ as soon
  // as the service does, or one device would receive the other's models.
  EXPECT_EQ(index.AddQuery(0, "capdrv"), index.AddQuery(0, "CapDrv"));
  EXPECT_NE(index.AddQuery(0, "capdrv"), index.AddQuery(0, "capdrv2"));
  // The order is fixed: first all calls of AddQuery, then this one, and only then Matches.
  index.Resolve();
  for (size_t i = 0; i < queries.size(); ++i) {
    SCOPED_TRACE(rows[i].what);
    EXPECT_EQ(queries[i] < 0 ? V{} : Names(index.Matches(queries[i])), rows[i].models);
  }
}

TEST_F(Identification, RecordsComeFromTheModel) {
  MatchList list;
  // The exact number is asserted because the positions used below depend on it: matches come in
  // file order, so item 0 is Alpha and item 1 the first Beta.
  ASSERT_EQ(
      FindModels(db_.chipsElement(), db_.modelsElement(), "PCI\\VEN_1131&DEV_7160&SUBSYS_00000000", "capdrv", list), 5);
  const ModelRecord& alpha = list.items[0];
  EXPECT_STREQ(alpha.Category, "Capture");
  // The text is read as hexadecimal even without 0x, so "12345" is 0x12345, and its low 16 bits
  // are 0x2345.
  EXPECT_EQ(alpha.DefModelID, 0x2345) << "12345 kept in 16 bits";
  EXPECT_EQ(alpha.CapAudioModelID, 0x0A);
  EXPECT_STREQ(alpha.CustomID, "") << "no CustomID";
  const ModelRecord& beta = list.items[1];
  EXPECT_STREQ(beta.CustomID, "B1");
  EXPECT_EQ(beta.DefModelID, 2);
  EXPECT_EQ(beta.CapAudioModelID, 3);
}

TEST_F(Identification, CommentFirstUnderChipsLeavesNoChipKnown) {
  std::string text = kModels;
  // Only the chip list at the top has a line break right after its opening tag. The Chips elements
  // inside the models go straight on with a variant, so the search cannot hit one of them.
  const std::string open = "<Chips>\n";
  std::string first = text, last = text;
  first.insert(first.find(open) + open.size(), "<!-- first -->");
  // The following Models tag is part of the search text so that the closing tag of the chip list
  // is found, and not that of some model.
  last.insert(last.find("</Chips>\n  <Models>"), "<!-- last -->");
  Load(first);
  // The walk ends at the first child that is not an element. With the comment in front it ends
  // before any Chip is seen, while a comment behind the last Chip is reached only after all of
  // them.
  EXPECT_FALSE(FindChip(db_.chipsElement(), 0x1131, 0x7160));
  // Subsystem 0 would fit Beta and Delta, but without a known chip the models are not considered.
  EXPECT_EQ(Find("PCI\\VEN_1131&DEV_7160&SUBSYS_00000000", ""), std::vector<std::string>{});
  Load(last);
  EXPECT_TRUE(FindChip(db_.chipsElement(), 0x14F1, 0x8800));
  EXPECT_TRUE(FindChip(db_.chipsElement(), 0x1131, 0x7134)) << "a comment after the last Chip changes nothing";
}

TEST_F(Identification, MatchListHoldsEight) {
  std::string models;
  // Ten models fit, two more than a list can hold, and the names show which of them were kept.
  for (int i = 0; i < 10; ++i)
    models += "<Model Name='M" + std::to_string(i) + "' Category='C'><Chips><V SubSystemID='1'/></Chips></Model>";
  Load("<r><Chips><Chip VendorID='1'><Dev ID='2'/></Chip></Chips><Models>" + models + "</Models><Categorys/></r>");
  // The first eight in file order stay and M8 and M9 are dropped, without an error and alike in
  // walk and index.
  EXPECT_EQ(Find("PCI\\VEN_1&DEV_2&SUBSYS_0", ""),
            (std::vector<std::string>{"M0", "M1", "M2", "M3", "M4", "M5", "M6", "M7"}));
  MatchList list;
  // Pretends that seven places are taken, which leaves room for one. All ten models fit, yet one
  // is appended, the call returns 1 and count becomes 8.
  list.count = 7;
  EXPECT_EQ(FindModels(db_.chipsElement(), db_.modelsElement(), "PCI\\VEN_1&DEV_2&SUBSYS_1", "", list), 1)
      << "appends only as far as there is room";
  ModelIndex index(db_.chipsElement(), db_.modelsElement());
  // Relies on the call before it having filled the list. The return value counts what was appended
  // and not what fits, hence 0.
  EXPECT_EQ(index.FindModels("PCI\\VEN_1&DEV_2&SUBSYS_1", "", list), 0) << "a full list takes nothing";
  EXPECT_EQ(list.count, kMaxMatches);
  EXPECT_EQ(FindModels(db_.chipsElement(), db_.modelsElement(), "PCI\\VEN_1&DEV_2&SUBSYS_0", "", list), 0);
}

// --- the scan ----------------------------------------------------------------------------

// Sees every card-manager look-up the scan makes; can make some of them fail.
class RecordingDatabase : public ModelDatabase {
 public:
  using ModelDatabase::ModelDatabase;
  // Notes the look-up as category/custom id/version before deciding its outcome, so failed ones
  // are listed too. While failures is above 0 it uses one up and reports 0 without touching entry;
  // otherwise the real look-up of the base class answers.
  int32_t FindCardManagerForCustomId(const char* category, int32_t version, const char* customId,
                                     CardManagerEntry& entry) override {
    calls.push_back(std::string(category) + "/" + customId + "/" + std::to_string(version));
    if (failures > 0) return --failures, 0;
    return ModelDatabase::FindCardManagerForCustomId(category, version, customId, entry);
  }
  std::vector<std::string> calls;
  int failures = 0;
};

// Both overloads keep the order of iteration, so tests that compare with a list of keys check the
// order of the table as well.
std::vector<std::string> Keys(const ModelTable& table) {
  std::vector<std::string> keys;
  for (const auto& [key, record] : table) keys.push_back(key);
  return keys;
}
std::vector<std::string> Keys(const CardManagerTable& table) {
  std::vector<std::string> keys;
  for (const auto& [key, entry] : table) keys.push_back(key);
  return keys;
}

class Scan : public ::testing::Test {
 protected:
  RecordingDatabase& Load(const std::string& xml) {
    // An EXPECT, because ASSERT macros can only be used in functions that return void.
    EXPECT_EQ(db_.LoadModelFile(dir_.Write("m.xml", xml).c_str()), 1);
    return db_;
  }
  test::TempDir dir_;
  SysfsTree tree_{dir_.path() + "/sys"};
  // Reads its devices from the folder that tree_ fills. Both take their path from dir_, which
  // therefore has to be declared first.
  RecordingDatabase db_{util::DefaultXmlDocumentFactory(), nullptr, dir_.path() + "/sys"};
};

TEST_F(Scan, FillsBothTablesOncePerKey) {
  Load(kModels);
  // Subsystem vendor 0x0001 and subsystem device 0x2222 make 0x22220001, the id that two of Beta's
  // variants carry. The bound driver does not matter, as Beta's variants name no Service.
  tree_.Add({"0000:01:00.0", 0x1131, 0x7160, 0x0001, 0x2222, 1, "zxcap"});   // Beta, two variants fit
  tree_.Add({"0000:02:00.0", 0x1131, 0x7162, 0x0002, 0x2222, 1, ""});        // Beta again, another board
  tree_.Add({"0000:03:00.0", 0x1131, 0x7160, 0x0001, 0x1111, 1, "CapDrv"});  // Alpha
  tree_.Add({"0000:04:00.0", 0x8086, 0x1234, 0x0001, 0x2222, 1, "zxcap"});   // unknown chip
  tree_.Add({"0000:05:00.0", 0x14F1, 0x8800, 0x0001, 0x4444, 0, ""});        // Delta: category not served
  tree_.Add({"0000:06:00.0", 0x14F1, 0x8800, 0x0001, 0x4444, 0, ""});        // Delta again

  // The argument is the API version that the scan hands to each card-manager look-up, and it
  // appears as the last part of the noted calls.
  EXPECT_EQ(db_.ScanPciDevices(5), 1);
  EXPECT_EQ(Keys(db_.modelTable()), (std::vector<std::string>{"Alpha", "Beta", "Delta"}));
  // A category whose look-up found nothing gets no entry, so Unserved is absent although its model
  // Delta is in the model table.
  EXPECT_EQ(Keys(db_.cardManagerTable()), std::vector<std::string>{"Capture"});
  // The first Capture item (Beta) decided the entry through its custom id; Alpha did not
  // look again. Unserved was tried by each of its items.
  EXPECT_EQ(db_.calls, (std::vector<std::string>{"Capture/B1/5", "Unserved//5", "Unserved//5"}));
  const CardManagerEntry* capture = db_.cardManagerTable().Find("Capture");
  ASSERT_NE(capture, nullptr);
  EXPECT_STREQ(capture->Name, "CaptureMgr.dll");
  ASSERT_EQ(capture->DllCount, 1);
  // The function text is "V-R-". V gives 0x1, and R gives 0x4 when the look-up goes by a custom
  // id, together 0x5; without a custom id R gives 0x8.
  EXPECT_EQ(capture->Dlls[0].Flags, 0x5u);
  // The Entry with CustomID B1 wins over the DLLEntity without one, which is the result for a
  // model that has no custom id.
  EXPECT_STREQ(capture->Dlls[0].DllName, "custom.dll");
  EXPECT_EQ(db_.modelTable().Find("Alpha")->DefModelID, 0x2345);
}

TEST_F(Scan, FailedLookUpIsTriedAgainByTheNextItemOfItsCategory) {
  Load(kModels);
  tree_.Add({"0000:01:00.0", 0x1131, 0x7160, 0x0001, 0x2222, 1, ""});        // Beta: look-up fails
  tree_.Add({"0000:02:00.0", 0x1131, 0x7160, 0x0001, 0x1111, 1, "capdrv"});  // Alpha: no custom id
  // The first device fits two variants of Beta and so gives two items, each with its own look-up.
  // These use up both failures, and the third look-up, made for Alpha, is the first to reach the
  // real one.
  db_.failures = 2;                                                          // both Beta items fail
  EXPECT_EQ(db_.ScanPciDevices(7), 1);
  EXPECT_EQ(db_.calls, (std::vector<std::string>{"Capture/B1/7", "Capture/B1/7", "Capture//7"}));
  EXPECT_TRUE(db_.cardManagerTable().empty()) << "no API 7 in the file";

  // A second database over the same file and tree starts with empty tables and no noted calls. Its
  // scan differs only in asking for version 5, which the file has, so Alpha's look-up now
  // succeeds.
  RecordingDatabase again(util::DefaultXmlDocumentFactory(), nullptr, tree_.root());
  ASSERT_EQ(again.LoadModelFile(dir_.File("m.xml").c_str()), 1);
  again.failures = 2;
  EXPECT_EQ(again.ScanPciDevices(5), 1);
  const CardManagerEntry* capture = again.cardManagerTable().Find("Capture");
  ASSERT_NE(capture, nullptr);
  ASSERT_EQ(capture->DllCount, 1);
  // V gives 0x1 and R gives 0x8 in the column without a custom id. A 0x5 here would mean that one
  // of the failed Beta items had still decided the entry.
  EXPECT_EQ(capture->Dlls[0].Flags, 0x9u) << "decided by Alpha, without a custom id";
  EXPECT_STREQ(capture->Dlls[0].DllName, "plain.dll");
}

TEST_F(Scan, KeysAreExactBytesAndTheFirstRecordOfANameStays) {
  Load(R"(<r><Chips><Chip VendorID="1"><Dev ID="2"/></Chip></Chips><Models>
      <Model Name="beta" Category="capture" DefModelID="1"><Chips><V/></Chips></Model>
      <Model Name="Beta" Category="Capture" DefModelID="2"><Chips><V/></Chips></Model>
      <Model Name="Beta" Category="Capture" DefModelID="3"><Chips><V/></Chips></Model>
    </Models><Categorys><Category Name="CAPTURE"><API Ver="5"/></Category></Categorys></r>)");
  // Subsystem 0 and variants without attributes make all three models fit, so only the keys decide
  // what the tables keep.
  tree_.Add({"0000:01:00.0", 0x1, 0x2, 0, 0, 0, ""});
  EXPECT_EQ(db_.ScanPciDevices(5), 1);
  // Ascending byte order: upper case first.
  EXPECT_EQ(Keys(db_.modelTable()), (std::vector<std::string>{"Beta", "beta"}));
  // The look-up finds the category CAPTURE for either spelling, since its names are compared
  // without regard to letter case. The table compares bytes, so each spelling gets an entry of its
  // own.
  EXPECT_EQ(Keys(db_.cardManagerTable()), (std::vector<std::string>{"Capture", "capture"}));
  // Of the two models named Beta the one first in the file stays: 2, and not the 3 that an
  // overwriting insert would leave.
  EXPECT_EQ(db_.modelTable().Find("Beta")->DefModelID, 2);
}

TEST_F(Scan, ServiceLongerThanItsBufferIsNoService) {
  Load(R"(<r><Chips><Chip VendorID="1"><Dev ID="2"/></Chip></Chips><Models>
      <Model Name="Any" Category="C"><Chips><V/></Chips></Model>
      <Model Name="Named" Category="C"><Chips><V Service=")" +
       std::string(128, 'd') + R"("/></Chips></Model>
      <Model Name="Empty" Category="C"><Chips><V Service=""/></Chips></Model>
    </Models><Categorys/></r>)");
  tree_.Add({"0000:01:00.0", 0x1, 0x2, 0, 0, 0, std::string(128, 'd')});
  EXPECT_EQ(db_.ScanPciDevices(5), 1);
  // The device counts as one without a service. Named does not fit although its Service is the
  // very text of the driver name, which also shows that the name is not cut and compared in part.
  // Any has no Service, and the empty one of Empty equals the device's.
  EXPECT_EQ(Keys(db_.modelTable()), (std::vector<std::string>{"Any", "Empty"}));
}

TEST_F(Scan, DeviceListThatCannotBeMade) {
  Load(kModels);
  // Nothing creates this path, so the listing fails and the scan returns 0. The model file itself
  // loads, which leaves the missing folder as the only cause.
  RecordingDatabase db(util::DefaultXmlDocumentFactory(), nullptr, dir_.File("no-sysfs-here"));
  ASSERT_EQ(db.LoadModelFile(dir_.File("m.xml").c_str()), 1);
  EXPECT_EQ(db.ScanPciDevices(5), 0);
  EXPECT_TRUE(db.modelTable().empty());
  EXPECT_TRUE(db.cardManagerTable().empty());
  // The fixture's own tree exists but has had no device added, and a scan that finds nothing still
  // returns 1.
  EXPECT_EQ(db_.ScanPciDevices(5), 1) << "an empty device folder is a list";
  EXPECT_TRUE(db_.modelTable().empty());
}

// Hostile attribute texts: cut to their fields, numbers beyond 32 bits matching nothing.
TEST_F(Scan, OversizedTextsAreCutAndOverflowingHexMatchesNothing) {
  // The two-byte character takes bytes 19 and 20 of the name. The record must end after byte 18,
  // as a cut between the two bytes would leave broken UTF-8.
  const std::string name = std::string(18, 'n') + "\xC3\xA9" + std::string(10000, 'x');
  Load(
      "<r><Chips>"
      "<Chip VendorID='0x100001131'><Dev ID='7160'/></Chip>"
      "<Chip VendorID='14F1'><Dev ID='8800'/><Dev ID='0x1FFFF8801'/></Chip>"
      "</Chips><Models>"
      "<Model Name='" +
      name + "' Category='" + std::string(1000, 'c') + "' CustomID='" + std::string(500, 'i') +
      "' DefModelID='0x123456789' CapAudioModelID='-1'><Chips><V SubSystemID='0x122220001'/><V SubSystemID='1'/>"
      "</Chips></Model></Models><Categorys/></r>");
  tree_.Add({"0000:01:00.0", 0x1131, 0x7160, 0, 0, 0, ""});            // vendor only by wrap-around
  tree_.Add({"0000:02:00.0", 0x14F1, 0x8801, 0, 0, 0, ""});            // device only by wrap-around
  tree_.Add({"0000:03:00.0", 0x14F1, 0x8800, 0x0001, 0x2222, 0, ""});  // subsystem only by wrap-around
  // Kept in 32 bits, 0x100001131 would become 0x1131 and 0x122220001 would become 0x22220001,
  // while 0x1FFFF8801 has 0x8801 in its low 16 bits. All three devices would then match something,
  // so the empty table shows that numbers too large are not wrapped.
  EXPECT_EQ(db_.ScanPciDevices(5), 1);
  EXPECT_TRUE(db_.modelTable().empty());

  // Subsystem vendor 1 and subsystem device 0 make 0x00000001, the id of the model's second
  // variant. The three devices from before are still in the tree and still add nothing, so the
  // table gets this one model.
  tree_.Add({"0000:04:00.0", 0x14F1, 0x8800, 0x0001, 0x0000, 0, ""});
  EXPECT_EQ(db_.ScanPciDevices(5), 1);
  ASSERT_EQ(db_.modelTable().size(), 1u);
  const ModelRecord& record = db_.modelTable().begin()->second;
  EXPECT_EQ(std::string(record.Name), std::string(18, 'n')) << "cut before the character that does not fit";
  EXPECT_EQ(std::string(record.Category), std::string(15, 'c'));
  EXPECT_EQ(std::string(record.CustomID), std::string(15, 'i'));
  // A hexadecimal number that does not fit 32 bits ends with all bits set, of which 16 are kept.
  // Wrapping would have given 0x6789 instead.
  EXPECT_EQ(record.DefModelID, 0xFFFF);
  // "-1" also has all bits set once it is kept in 16 bits, though it gets there by its sign and
  // not by overflow.
  EXPECT_EQ(record.CapAudioModelID, 0xFFFF);
}

TEST_F(Scan, DeepFileIsWalkedWithoutRecursion) {
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<n>";
  // The variant list lies below 100000 nested elements, so a walk that called itself for each
  // level would run out of stack. The variant has no attributes and fits the device, whose
  // subsystem is 0.
  deep += "<Chips><V/></Chips>";
  for (int i = 0; i < 100000; ++i) deep += "</n>";
  Load("<r><Chips><Chip VendorID='1'><Dev ID='2'/></Chip></Chips><Models><Model Name='Deep' Category='C'>" + deep +
       "</Model></Models><Categorys/></r>");
  tree_.Add({"0000:01:00.0", 0x1, 0x2, 0, 0, 0, ""});
  EXPECT_EQ(db_.ScanPciDevices(5), 1);
  EXPECT_EQ(Keys(db_.modelTable()), std::vector<std::string>{"Deep"});
}

}  // namespace
}  // namespace zantrix::hwid
