/*
 * Writes small XML files into a temporary directory, loads them into a ModelDatabase and checks
 * what it then answers. A load succeeds only when the text parses and holds the three sections;
 * after a failed one the database hands out no section elements. The card-manager look-ups walk
 * the loaded document, so their tests load first, apart from the one that asks an empty database.
 * Helpers build the unusual inputs, such as deep nesting or thousands of attributes.
 * ScriptedPrompts collects messages where a test checks for them; elsewhere the prompts pointer is
 * null.
 */
#include "hwid/model_database.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "hwid/in_child.h"
#include "support/scripted_prompts.h"
#include "support/temp_dir.h"
#include "util/xml_document.h"

namespace zantrix::hwid {
namespace {

// The least content that loads: the sections may be empty, but ResultPerFile shows that leaving
// out one of them gives 0.
constexpr const char* kSections = "<Chips/><Models/><Categorys/>";

// The name of the document element is free, as files that use Any or r load too. It does not count
// as a section itself, even when it is called Chips.
std::string Wrap(const std::string& inner) { return "<ModelData>" + inner + "</ModelData>"; }

// Simulates a parser that cannot be created: Create returns null. The test below pairs it with a
// file that would otherwise load, so the failure can only come from the factory.
class NoXmlFactory : public util::XmlDocumentFactory {
 public:
  std::unique_ptr<pugi::xml_document> Create() const override { return nullptr; }
};

TEST(LoadModelFile, DocumentThatCannotBeCreatedTellsTheUser) {
  test::TempDir dir;
  std::string file = dir.Write("ModelsNew.xml", Wrap(kSections));
  NoXmlFactory noXml;
  test::ScriptedPrompts prompts;
  ModelDatabase db(noXml, &prompts, dir.path());
  EXPECT_EQ(db.LoadModelFile(file.c_str()), 0);
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].owner, nullptr);
  EXPECT_EQ(prompts.messages[0].text, "Can't Create XML DOM Object\n Install MSXML 3.0 or higher");
  EXPECT_EQ(prompts.messages[0].caption, "Error");
  EXPECT_EQ(prompts.messages[0].style, platform::kMbOk);
  EXPECT_EQ(db.ScanPciDevices(5), 0) << "nothing loaded, nothing scanned";
}

// Uses loops, not recursion, so a great depth costs no stack here. One level takes 7 characters, 3
// to open and 4 to close. All opening tags come first, so a caller can cut the text after 3 *
// depth characters to leave every level open: 300,000 characters for a depth of 100,000.
std::string Nested(int depth, const std::string& inside) {
  std::string text;
  text.reserve(static_cast<size_t>(depth) * 7 + inside.size());
  for (int i = 0; i < depth; ++i) text += "<n>";
  text += inside;
  for (int i = 0; i < depth; ++i) text += "</n>";
  return text;
}

// Each attribute begins with a space, so the text can follow an element name directly. Names run
// from a0 to a19999 for a count of 20,000, without a repeat; appending a0 once more then gives a
// repeat that is as far as possible from its first use.
std::string ManyAttributes(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += " a" + std::to_string(i) + "='v'";
  return text;
}

// Widens each character by a zero byte after it, which is right for ASCII only. The two characters
// <r become the bytes FF FE 3C 00 72 00.
std::string Utf16LeWithBom(const std::string& ascii) {
  std::string out = "\xFF\xFE";
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

// Every failure is a plain 0 without a message; the database then holds no document.
TEST(LoadModelFile, ResultPerFile) {
  // Sections are found at any depth, in any order and in any letter case, but only as real
  // elements, not inside comments, CDATA or instructions. Having all three is not enough: a
  // repeated attribute anywhere, text after the document element or bytes that are wrong for the
  // encoding still give 0.
  struct Row {
    const char* what;
    // A std::string keeps the zero bytes of the UTF-16 row; a plain C string would end after the
    // third byte.
    std::string bytes;  // written as the file
    int32_t result;
  } rows[] = {
      {"the three sections", Wrap(kSections), 1},
      {"with declaration, comments and white space",
       "<?xml version=\"1.0\"?>\n<!-- models -->\n<Any>\n  <Chips/>\n  <Models/>\n  <Categorys/>\n</Any>\n", 1},
      {"sections in other letter case, deeper down", "<r><x><chips/></x><MODELS/><x><y><categorys/></y></x></r>", 1},
      {"sections in reverse order", Wrap("<Categorys/><Models/><Chips/>"), 1},
      {"20,000 distinct attributes on one element", Wrap("<Chips" + ManyAttributes(20000) + "/><Models/><Categorys/>"),
       1},
      {"20,000 attributes, the last a repeat",
       Wrap("<Chips" + ManyAttributes(20000) + " a0='x'/><Models/><Categorys/>"), 0},
      {"document element named Chips has no Chips below", "<Chips><Models/><Categorys/></Chips>", 0},
      {"no Chips", Wrap("<Models/><Categorys/>"), 0},
      {"no Models", Wrap("<Chips/><Categorys/>"), 0},
      {"no Categorys", Wrap("<Chips/><Models/>"), 0},
      {"Category instead of Categorys", Wrap("<Chips/><Models/><Category/>"), 0},
      {"empty file", "", 0},
      {"white space only", "  \n", 0},
      {"not XML at all", "Chips Models Categorys", 0},
      {"unclosed element", "<ModelData><Chips/><Models/><Categorys/>", 0},
      {"mismatched end tag", "<ModelData><Chips/><Models/><Categorys/></Modeldata>", 0},
      {"attribute without quotes", Wrap("<Chips a=1/><Models/><Categorys/>"), 0},
      {"one character after the document element", Wrap(kSections) + "x", 0},
      {"one character after a comment after the document element", Wrap(kSections) + "<!---->x", 0},
      {"white space after the document element", Wrap(kSections) + "\n\t \r\n", 1},
      {"attribute given twice", Wrap("<Chips/><Models><Model Name='a' Name='b'/></Models><Categorys/>"), 0},
      {"attribute given twice after the sections", Wrap(std::string(kSections) + "<Note a='1' b='2' a='3'/>"), 0},
      {"attribute given twice behind a document type",
       "<!DOCTYPE ModelData>" + Wrap(std::string(kSections) + "<Note a='1' a='2'/>"), 0},
      {"document type and no repeat", "<!DOCTYPE ModelData>" + Wrap(kSections), 1},
      {"attribute given twice in a Latin-1 file",
       "<?xml version='1.0' encoding='ISO-8859-1'?>" + Wrap(std::string(kSections) + "<Note a='1' a='2'/>"), 0},
      {"repeats and sections inside comments and CDATA count for nothing",
       Wrap("<!-- <Chips a='1' a='2'/> --><![CDATA[<Models/>]]><Chips/><Models/><Categorys/>"), 1},
      {"an instruction named Chips is no section", Wrap("<?Chips?><Models/><Categorys/>"), 0},
      {"two document elements", Wrap(kSections) + "<More/>", 0},
      {"text after the document element", Wrap(kSections) + "tail", 0},
      {"Latin-1 bytes without a declaration", Wrap("<Chips><Chip Name='Ger\xE4t'/></Chips><Models/><Categorys/>"), 0},
      {"invalid UTF-8 in a comment", Wrap("<!-- \xFF\xFE --><Chips/><Models/><Categorys/>"), 0},
      {"invalid UTF-8 in an element name", Wrap("<Chips/><Models/><Categorys/><X\xC0\xAF/>"), 0},
      {"UTF-8 encoded surrogate", Wrap("<Chips/><Models/><Categorys Name='\xED\xA0\x80'/>"), 0},
      {"sound UTF-8", Wrap("<Chips><Chip Name='Ger\xC3\xA4t'/></Chips><Models/><Categorys/>"), 1},
      {"Latin-1 declared as such",
       "<?xml version='1.0' encoding='ISO-8859-1'?>" +
           Wrap("<Chips><Chip Name='Ger\xE4t'/></Chips><Models/><Categorys/>"),
       1},
      {"UTF-16 with byte order mark", Utf16LeWithBom(Wrap(kSections)), 1},
      {"100,000 nested elements before the sections", Wrap(Nested(100000, "") + kSections), 1},
      {"sections 100,000 levels down", Wrap(Nested(100000, kSections)), 1},
      {"100,000 nested elements left open",
       "<ModelData>" + Nested(100000, kSections).substr(0, 300000) + kSections + "</ModelData>", 0},
      {"100,000 nested elements and no sections", Wrap(Nested(100000, "<Chip/>")), 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    test::TempDir dir;
    std::string file = dir.Write("m.xml", r.bytes);
    test::ScriptedPrompts prompts;
    ModelDatabase db(util::DefaultXmlDocumentFactory(), &prompts, dir.path());
    EXPECT_EQ(db.LoadModelFile(file.c_str()), r.result);
    // Unlike a parser that cannot be created, a bad file is refused silently.
    EXPECT_TRUE(prompts.messages.empty());
    // The three handles are set together or not at all: a file that has Chips and Models but no
    // Categorys leaves even the first two empty.
    EXPECT_EQ(static_cast<bool>(db.chipsElement()), r.result == 1);
    EXPECT_EQ(static_cast<bool>(db.modelsElement()), r.result == 1);
    EXPECT_EQ(static_cast<bool>(db.categoriesElement()), r.result == 1);
  }
}

// Returns the load result by value, since the database ends with this function. It gives the
// status and a detail text, which tell apart failures that LoadModelFile reports as the same 0.
// Each call writes the same file name, so one directory serves a whole loop.
ModelLoadResult LoadBytes(const test::TempDir& dir, const std::string& bytes) {
  std::string file = dir.Write("ModelsNew.xml", bytes);
  ModelDatabase db(util::DefaultXmlDocumentFactory(), nullptr, dir.path());
  db.LoadModelFile(file.c_str());
  return db.loadResult();
}

// Every length of plain ASCII: a model file as soon as the three sections fit, padded with
// spaces inside the document element's tag; shorter, an element without sections, and
// shorter still, white space only. None of them is refused for its bytes.
TEST(LoadModelFile, AsciiFileOfEveryLengthIsReadForWhatItHolds) {
  // This text is 36 characters long. Lengths from 36 up therefore load, 4 to 35 give an element
  // without sections, and 1 to 3 are only spaces, because <r/> already needs 4.
  const std::string model = "<r><Chips/><Models/><Categorys/></r>";
  test::TempDir dir;
  for (size_t n = 1; n <= 200; ++n) {
    std::string bytes;
    ModelLoadStatus expected;
    if (n >= model.size()) {
      // The spaces go between the element name and its closing bracket, where XML allows them. For
      // n = 40 that is 2 characters, 4 spaces and the remaining 34 of the model.
      bytes = "<r" + std::string(n - model.size(), ' ') + model.substr(2);
      expected = ModelLoadStatus::kLoaded;
    } else if (n >= 4) {
      bytes = "<r" + std::string(n - 4, ' ') + "/>";
      expected = ModelLoadStatus::kNoSections;
    } else {
      bytes = std::string(n, ' ');
      expected = ModelLoadStatus::kNotXml;
    }
    ASSERT_EQ(bytes.size(), n);
    ModelLoadResult result = LoadBytes(dir, bytes);
    EXPECT_EQ(result.status, expected) << n << " bytes: " << result.detail;
    if (expected == ModelLoadStatus::kNotXml) {
      EXPECT_EQ(result.detail, "no document element") << n << " bytes";
    }
  }
}

// A last character that is not ASCII, in an attribute of the document element, then ASCII
// of every length around the check's 32-byte stride: the file loads. A bad sequence after
// such a run (in a comment after the document element, which the parser lets through) is
// refused for it.
TEST(LoadModelFile, TailAfterTheLastCharacterThatIsNotAscii) {
  // One character each of two, three and four bytes in UTF-8, so the ASCII run starts after
  // sequences of every multi-byte length.
  const char* const lasts[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
  // A continuation byte on its own, a three-byte sequence cut after two bytes, a byte that UTF-8
  // never uses, and an encoded surrogate.
  const char* const bad[] = {"\x80", "\xE2\x82", "\xFF", "\xED\xA0\x80"};
  // The leading quote closes the attribute n that head leaves open. The good text puts its padding
  // right after that quote, still inside the tag, which is why it adds the quote itself and then
  // takes substr(1).
  const std::string sections = "'><Chips/><Models/><Categorys/></r>";
  test::TempDir dir;
  for (const char* last : lasts) {
    const std::string head = std::string("<r n='") + last;
    // The string of sections has 35 characters and the comment opening needs 4 more, so the
    // shortest run both texts can have is 39. Going up to 98 covers every remainder of a 32-byte
    // stride and passes the boundaries at 64 and 96.
    for (size_t run = sections.size() + 4; run <= 3 * 32 + 2; ++run) {
      SCOPED_TRACE(::testing::Message() << run << " ASCII bytes after \"" << last << '"');
      std::string good = head + "'" + std::string(run - sections.size(), ' ') + sections.substr(1);
      ASSERT_EQ(good.size() - head.size(), run);
      ModelLoadResult loaded = LoadBytes(dir, good);
      EXPECT_EQ(loaded.status, ModelLoadStatus::kLoaded) << loaded.detail;
      for (const char* b : bad) {
        std::string refused = head + sections + "<!--" + std::string(run - sections.size() - 4, ' ') + b + "-->";
        // The search starts behind head because head may hold the same bytes: the two of the cut
        // sequence are also the first two of the three-byte character. The offset shows that
        // exactly run ASCII bytes come before the bad ones.
        ASSERT_EQ(refused.find(b, head.size()) - head.size(), run);
        ModelLoadResult result = LoadBytes(dir, refused);
        EXPECT_EQ(result.status, ModelLoadStatus::kNotXml) << ::testing::PrintToString(b);
        EXPECT_EQ(result.detail, "not valid UTF-8") << ::testing::PrintToString(b);
      }
    }
  }
}

TEST(LoadModelFile, FileThatCannotBeReadGivesZero) {
  test::TempDir dir;
  ModelDatabase db(util::DefaultXmlDocumentFactory(), nullptr, dir.path());
  EXPECT_EQ(db.LoadModelFile(dir.File("missing.xml").c_str()), 0);
  // Linux lets a folder be opened for reading and fails only at the read, so this is a different
  // path from the missing file above.
  EXPECT_EQ(db.LoadModelFile(dir.MakeDir("folder.xml").c_str()), 0);
  EXPECT_EQ(db.LoadModelFile(""), 0);
  EXPECT_EQ(db.LoadModelFile(nullptr), 0);
}

// A FIFO under the model file's name must neither block the start nor be read: opening it
// waits for a writer that never comes.
TEST(LoadModelFile, FifoIsRefusedWithoutBlocking) {
  test::TempDir dir;
  const std::string fifo = dir.File("ModelsNew.xml");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The check runs in the child, so its verdict has to travel as the exit status: 0 when the load
  // gave 0 and no section is held. If the fork fails, exitCode stays -1 and the last check fails.
  test::ChildOutcome outcome = test::RunInChild(5, [&] {
    ModelDatabase db(util::DefaultXmlDocumentFactory(), nullptr, dir.path());
    return db.LoadModelFile(fifo.c_str()) == 0 && !db.chipsElement() ? 0 : 1;
  });
  ASSERT_FALSE(outcome.timedOut) << "LoadModelFile blocked on the FIFO";
  EXPECT_EQ(outcome.exitCode, 0) << "a FIFO is refused like a missing file";
}

TEST(LoadModelFile, FirstOfEachSectionIsKeptAndAFailedReloadDropsTheDocument) {
  test::TempDir dir;
  std::string good = dir.Write("good.xml", "<r><Chips id='1'/><Chips id='2'/><Models/><Categorys/></r>");
  std::string bad = dir.Write("bad.xml", "<r>");
  ModelDatabase db(util::DefaultXmlDocumentFactory(), nullptr, dir.path());
  ASSERT_EQ(db.LoadModelFile(good.c_str()), 1);
  EXPECT_STREQ(db.chipsElement().attribute("id").value(), "1");
  // The unclosed element does not parse. The database must then let go of the document it had, so
  // a caller cannot go on using old models after a reload that returned 0.
  EXPECT_EQ(db.LoadModelFile(bad.c_str()), 0);
  EXPECT_FALSE(db.chipsElement());
}

// The card-manager look-ups, on one file that holds the cases.
constexpr const char* kCategories = R"(<?xml version="1.0"?>
<ModelData>
  <Chips/>
  <Models/>
  <Categorys>
    <Category Name="Capture">
      <API Ver="5">
        <Extra><DefaultCardManager Name="CaptureMgr.dll"/></Extra>
        <DLL Function="VA">
          <DLLEntity DllName="video.dll"/>
          <Entry CustomID="b1" DllName="video_b1.dll"/>
        </DLL>
        <DLL Function="V-R-">
          <Sub><DLLEntity DllName="render.dll"/></Sub>
          <Entry CustomID="other" DllName="other.dll"/>
          <Entry CustomID="B1" DllName="render_b1.dll"/>
        </DLL>
        <DLL Function="---C">
          <Entry CustomID="zz" DllName="c_zz.dll"/>
        </DLL>
        <DLL Function="VARC">
          <!-- a comment ends the walk of the children -->
          <Entry CustomID="b1" DllName="hidden.dll"/>
          <DLLEntity DllName="all.dll"/>
        </DLL>
        <DLL><DLLEntity/></DLL>
      </API>
      <API><DefaultCardManager Name="Legacy.dll"/></API>
      <API Ver="5"><DefaultCardManager Name="Second.dll"/></API>
    </Category>
    <Category Name="Capture"><API Ver="6"/></Category>
    <Category Name="Wrap"><API Ver="4294967301"><DefaultCardManager Name="Wrapped.dll"/></API></Category>
    <Category><API Ver="7"><DefaultCardManager Name="Nameless.dll"/></API></Category>
    <category Name="Lower"><api Ver=" 5"><dll Function="-A"><dllentity DllName="a.dll"/></dll></api></category>
    <Category Name="Many">
      <API Ver="5">
        <DLL Function="V"><DLLEntity DllName="1.dll"/></DLL>
        <DLL Function="V"><DLLEntity DllName="2.dll"/></DLL>
        <DLL Function="V"><DLLEntity DllName="3.dll"/></DLL>
        <DLL Function="V"><DLLEntity DllName="4.dll"/></DLL>
        <DLL Function="V"><DLLEntity DllName="5.dll"/></DLL>
      </API>
    </Category>
    <!-- ends the walk of the categories -->
    <Category Name="AfterComment"><API Ver="5"/></Category>
  </Categorys>
</ModelData>
)";

// One expected DLL slot. In the flags V is 1 and A is 2, but the two look-ups differ on R: the
// same Function V-R- gives 0x9 from FindCardManager and 0x5 from FindCardManagerForCustomId, where
// C is 8. The expected values keep that difference, so do not make them alike.
struct ExpectedDll {
  uint32_t flags;
  const char* name;
};

// With version 5, Capture takes its first matching API, so Second.dll never shows up. For B1 the
// search passes over the Entry named other and takes render_b1.dll, while hidden.dll stays out
// because a comment stands before it. The plain look-up still finds all.dll behind that comment,
// and gives a DLL without attributes an empty slot. The version in Wrap is 2^32 + 5, which would
// become 5 if it were cut to 32 bits.
TEST(FindCardManager, Cases) {
  struct Row {
    const char* what;
    const char* category;
    int32_t version;
    const char* customId;  // null: FindCardManager itself
    int32_t result;
    const char* manager;
    std::vector<ExpectedDll> dlls;
  } rows[] = {
      {"without custom id: DLLEntity anywhere below each DLL",
       "Capture",
       5,
       nullptr,
       1,
       "CaptureMgr.dll",
       {{0x3, "video.dll"}, {0x9, "render.dll"}, {0xF, "all.dll"}, {0x0, ""}}},
      {"category found in other letter case",
       "CAPTURE",
       5,
       nullptr,
       1,
       "CaptureMgr.dll",
       {{0x3, "video.dll"}, {0x9, "render.dll"}, {0xF, "all.dll"}, {0x0, ""}}},
      {"empty custom id goes to FindCardManager",
       "Capture",
       5,
       "",
       1,
       "CaptureMgr.dll",
       {{0x3, "video.dll"}, {0x9, "render.dll"}, {0xF, "all.dll"}, {0x0, ""}}},
      {"custom id, letter case aside; a DLL without a match adds nothing",
       "Capture",
       5,
       "B1",
       1,
       "CaptureMgr.dll",
       {{0x3, "video_b1.dll"}, {0x5, "render_b1.dll"}}},
      {"custom id column of C", "Capture", 5, "zz", 1, "CaptureMgr.dll", {{0x8, "c_zz.dll"}}},
      {"custom id that no DLL has: found, no DLLs", "Capture", 5, "nomatch", 1, "CaptureMgr.dll", {}},
      {"API without Ver is version 0", "Capture", 0, nullptr, 1, "Legacy.dll", {}},
      {"Ver beyond 32 bits equals no version, not even its wrapped value", "Wrap", 5, nullptr, 0, "", {}},
      {"the first Category of that name decides", "Capture", 6, nullptr, 0, "", {}},
      {"version the category lacks", "Capture", 1, "B1", 0, "", {}},
      {"Category without Name never matches", "", 7, nullptr, 0, "", {}},
      {"element names in lower case, Ver with white space", "lower", 5, nullptr, 1, "", {{0x2, "a.dll"}}},
      {"the entry holds four DLLs",
       "Many",
       5,
       nullptr,
       1,
       "",
       {{0x1, "1.dll"}, {0x1, "2.dll"}, {0x1, "3.dll"}, {0x1, "4.dll"}}},
      {"a category after a comment is not reached", "AfterComment", 5, nullptr, 0, "", {}},
      {"unknown category", "Unknown", 5, "x", 0, "", {}},
  };
  // One load serves all rows, so a look-up must not change what the next one finds.
  test::TempDir dir;
  std::string file = dir.Write("m.xml", kCategories);
  ModelDatabase db(util::DefaultXmlDocumentFactory(), nullptr, dir.path());
  ASSERT_EQ(db.LoadModelFile(file.c_str()), 1);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    CardManagerEntry entry;
    // Each row starts from a zeroed entry. Rows that find nothing expect an empty name and no
    // DLLs, and the last loop expects zero flags in unused slots; leftovers from an earlier row
    // would upset both.
    std::memset(&entry, 0, sizeof entry);
    // An empty custom id is not null, so it still goes through FindCardManagerForCustomId and has
    // to give the plain look-up's result from there.
    int32_t result = r.customId ? db.FindCardManagerForCustomId(r.category, r.version, r.customId, entry)
                                : db.FindCardManager(r.category, r.version, entry);
    EXPECT_EQ(result, r.result);
    EXPECT_STREQ(entry.Name, r.manager);
    EXPECT_EQ(entry.Reserved, 0);
    // Stops the row on a wrong count, because the loop below indexes both lists by the expected
    // size. In the Many row the fifth DLL is dropped, yet the result is still 1.
    ASSERT_EQ(entry.DllCount, static_cast<int32_t>(r.dlls.size()));
    for (size_t i = 0; i < r.dlls.size(); ++i) {
      EXPECT_EQ(entry.Dlls[i].Flags, r.dlls[i].flags) << i;
      EXPECT_STREQ(entry.Dlls[i].DllName, r.dlls[i].name) << i;
    }
    for (size_t i = r.dlls.size(); i < kMaxDllEntries; ++i) EXPECT_EQ(entry.Dlls[i].Flags, 0u) << "untouched";
  }
}

TEST(FindCardManager, LongTextsAreCutToTheirFields) {
  const std::string longName(300, 'm');
  test::TempDir dir;
  // The names have 300 characters, and the Function has 104, of which the first four are VARC.
  std::string file =
      dir.Write("m.xml", Wrap("<Chips/><Models/><Categorys><Category Name='C'><API Ver='5'><DefaultCardManager Name='" +
                              longName + "'/><DLL Function='VARC" + std::string(100, 'x') + "'><DLLEntity DllName='" +
                              longName + "'/></DLL></API></Category></Categorys>"));
  ModelDatabase db(util::DefaultXmlDocumentFactory(), nullptr, dir.path());
  ASSERT_EQ(db.LoadModelFile(file.c_str()), 1);
  CardManagerEntry entry;
  std::memset(&entry, 0, sizeof entry);
  ASSERT_EQ(db.FindCardManager("C", 5, entry), 1);
  // 63 characters remain, followed by the terminator that this conversion to std::string relies
  // on. An over-long name is shortened and does not make the look-up fail.
  EXPECT_EQ(std::string(entry.Name), longName.substr(0, 63));
  ASSERT_EQ(entry.DllCount, 1);
  // The 100 extra letters after VARC neither add nor clear a flag.
  EXPECT_EQ(entry.Dlls[0].Flags, 0xFu);
  EXPECT_EQ(std::string(entry.Dlls[0].DllName), longName.substr(0, 63));
}

// No LoadModelFile call comes first, so there is no document to walk: both look-ups and the scan
// have to answer 0, and the model table stays empty.
TEST(FindCardManager, BeforeALoadNothingIsFound) {
  ModelDatabase db(util::DefaultXmlDocumentFactory(), nullptr, "/nonexistent");
  CardManagerEntry entry;
  std::memset(&entry, 0, sizeof entry);
  EXPECT_EQ(db.FindCardManager("Capture", 5, entry), 0);
  EXPECT_EQ(db.FindCardManagerForCustomId("Capture", 5, "B1", entry), 0);
  EXPECT_EQ(db.ScanPciDevices(5), 0);
  EXPECT_TRUE(db.modelTable().empty());
}

}  // namespace
}  // namespace zantrix::hwid
