/*
 * Drives the settings store through its public calls on real files and checks both the answers and
 * the bytes left on disk. The usual path is to put a file in place, open a store on it, set or get
 * values, drop the last reference so that it saves, and read the file back through pugixml or as
 * raw bytes. A file store saves when its last reference goes and a section store at each SetValue,
 * so the order of calls and releases decides what the disk holds when a test looks. The fixture
 * supplies the folder, the default path and the list that records the messages of refused saves.
 * Tests that change the whole process or might block run in a child process, which reports its
 * findings back as text.
 */
#include "settings/settings_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "settings_test_util.h"
#include "support/as_nobody.h"
#include "support/scripted_prompts.h"
#include "support/temp_dir.h"
#include "zantrix/ref_ptr.h"

namespace zantrix::settings {
namespace {

using test::ReadFile;
using zx::RefPtr;
using zx::SettingsStorage;

// The exact bytes the store writes for an empty document, with no newline at the end. Tests
// compare it byte for byte, so a change in the layout of saved files shows up here first.
constexpr const char* kFresh = "<?xml version=\"1.0\"?>\n<Root/>";

// Gives each test a folder, a message list and a default path of its own. The stores are raw
// counted pointers, so a test has to release what it opens: the final release is also what
// triggers a file store's save.
class SettingsStorageTest : public ::testing::Test {
 protected:
  // A file store on path; fails the test when it cannot be opened.
  SettingsStorage* Open(const std::string& path) {
    // Starts as null because a failed open leaves the out pointer as it was; the caller then gets
    // null and not a stray address. The check below is an EXPECT since an ASSERT cannot be used in
    // a function that returns a value.
    SettingsStorage* store = nullptr;
    EXPECT_TRUE(OpenSettingsFile(path.c_str(), &store, util::DefaultXmlDocumentFactory(), &prompts_));
    return store;
  }
  SettingsStorage* Open() { return Open(path_); }

  // Has to be declared before path_, whose initialiser calls it: members are built in the order of
  // their declaration.
  test::TempDir dir_;
  // Has to outlive the stores opened with it, because the message about a refused save is recorded
  // during the release and not at the open.
  test::ScriptedPrompts prompts_;
  std::string path_ = dir_.File("Zantrix.xml");
};

TEST_F(SettingsStorageTest, MissingFileIsCreatedAtOnceWithTheEmptyDocument) {
  SettingsStorage* store = Open();
  ASSERT_NE(store, nullptr);
  // Read while the store is still open, so the file must come from opening it and not from the
  // save at the final release.
  EXPECT_EQ(ReadFile(path_), kFresh);
  EXPECT_EQ(store->Release(), 0u);
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file(path_.c_str()));
  EXPECT_STREQ(doc.document_element().name(), "Root");
  EXPECT_TRUE(prompts_.messages.empty());
}

// When the factory yields no document, the open fails before it touches anything: the out pointer
// keeps its old value and no file appears at the path.
TEST_F(SettingsStorageTest, NoXmlDocumentMeansNoStoreAndNoFile) {
  test::NoXmlFactory noXml;
  // An address that is never dereferenced. It differs from null, so the test can tell "left alone"
  // from "set to null".
  auto* sentinel = reinterpret_cast<SettingsStorage*>(0x1234);
  SettingsStorage* store = sentinel;
  EXPECT_FALSE(OpenSettingsFile(path_.c_str(), &store, noXml, &prompts_));
  EXPECT_EQ(store, sentinel);
  EXPECT_FALSE(test::FileExists(path_));
}

// Both known interface ids answer with the store's own address, and each successful query adds a
// reference that the caller has to release.
TEST_F(SettingsStorageTest, QueryInterfaceAndReferenceCounts) {
  SettingsStorage* store = Open();
  void* out = nullptr;
  EXPECT_EQ(store->QueryInterface(&zx::IID_SettingsStorage, &out), zx::S_OK);
  EXPECT_EQ(out, store);
  EXPECT_EQ(store->QueryInterface(&zx::IID_Unknown, &out), zx::S_OK);
  EXPECT_EQ(out, store);
  // Any address other than the store's will do. COM would have a refused query set the out pointer
  // to null; this store leaves it as it was, and callers may see the old value.
  void* untouched = &out;
  out = untouched;
  const zx::Guid other = {0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  EXPECT_EQ(store->QueryInterface(&other, &out), zx::E_NOINTERFACE);
  EXPECT_EQ(out, untouched);
  EXPECT_EQ(store->ReservedMethod(), zx::E_NOTIMPL);
  // 1 at opening, 2 from the two successful queries.
  EXPECT_EQ(store->AddRef(), 4u);
  // Four releases match the open, the two queries and the AddRef: the count goes 4, 3, 2, 1, 0.
  // One release fewer would leave the store alive and its document unsaved.
  EXPECT_EQ(store->Release(), 3u);
  EXPECT_EQ(store->Release(), 2u);
  EXPECT_EQ(store->Release(), 1u);
  EXPECT_EQ(store->Release(), 0u);
}

// Values written with SetValue: the "Data" text on disk and what GetValue gives back.
TEST_F(SettingsStorageTest, EncodingsWrittenAndReadBack) {
  // One value to write and what must stand on disk for it. The same bytes are expected back from
  // GetValue, apart from the adjustments for types 2 and 7 in the second loop.
  struct Row {
    const char* why;
    int32_t type;
    int32_t length;
    std::vector<uint8_t> value;  // the bytes at data
    const char* dataOnDisk;      // null: no "Data" attribute
  };
  // Copies the integer in the machine's own byte order, which is how SetValue and GetValue see an
  // int32_t behind their untyped pointers.
  auto int32Bytes = [](int32_t v) {
    std::vector<uint8_t> b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
  };
  // The type decides how the bytes are read: type 1 takes four bytes, type 2 takes Length bytes,
  // and type 3 takes text up to its zero byte whatever Length says, as the empty text stored with
  // Length 5 shows. The row without bytes still holds one, so that its pointer is not null.
  const std::vector<Row> rows = {
      {"integer, negative", 1, 0, int32Bytes(-1), "-1"},
      {"integer, smallest", 1, 0, int32Bytes(INT32_MIN), "-2147483648"},
      {"integer, length stored as passed", 1, 17, int32Bytes(42), "42"},
      {"bytes in upper-case hex", 2, 3, {0x0A, 0xFF, 0x10}, "0AFF10"},
      {"no bytes", 2, 0, {0}, ""},
      {"text", 3, 0, {'a', ' ', '&', '<', '"', '\n', '\t', 'z', 0}, "a &<\"\n\tz"},
      {"empty text", 3, 5, {0}, ""},
      {"unknown type writes no Data", 7, 9, {1, 2, 3}, nullptr},
  };
  SettingsStorage* store = Open();
  for (size_t i = 0; i < rows.size(); ++i) {
    std::string name = "S" + std::to_string(i);
    // SetValue answers E_NOTIMPL even when it has stored the value, as the second loop proves. The
    // result therefore says nothing about success.
    EXPECT_EQ(store->SetValue(name.c_str(), rows[i].type, rows[i].length, rows[i].value.data()), zx::E_NOTIMPL)
        << rows[i].why;
  }
  // Releasing and opening again sends the values through the file. Without it GetValue would
  // answer from the document in memory and the parsing of "Data" would go untested.
  store->Release();

  store = Open();
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.why);
    std::string name = "S" + std::to_string(i);
    pugi::xml_document doc;
    // The node is a handle into doc, so doc has to live as long as the node is used.
    pugi::xml_node node = test::SettingOnDisk(doc, path_, name);
    ASSERT_TRUE(node);
    // A new setting gets its attributes in the order Name, Type, Length, Data.
    std::vector<std::string> order;
    // Attributes are collected in file order, so the comparison catches a changed order as well as
    // a missing or an extra attribute.
    for (pugi::xml_attribute a : node.attributes()) order.push_back(a.name());
    std::vector<std::string> expectedOrder = {"Name", "Type", "Length"};
    if (row.dataOnDisk) expectedOrder.push_back("Data");
    EXPECT_EQ(order, expectedOrder);
    EXPECT_EQ(node.attribute("Type").as_int(), row.type);
    EXPECT_EQ(node.attribute("Length").as_int(), row.length);
    if (row.dataOnDisk) {
      EXPECT_STREQ(node.attribute("Data").value(), row.dataOnDisk);
    }

    // Eight spare bytes filled with 0xCC act as a fence. For an integer the value takes bytes 0 to
    // 3, and byte 4 must still be 0xCC after the call.
    std::vector<uint8_t> buffer(row.value.size() + 8, 0xCC);
    int32_t type = 0, length = 0;
    EXPECT_EQ(store->GetValue(name.c_str(), &type, &length, buffer.data()), zx::S_OK);
    EXPECT_EQ(type, row.type);
    EXPECT_EQ(length, row.length);
    std::vector<uint8_t> expected = row.value;
    // Type 2 gives back Length bytes and not all the row holds: the row with Length 0 has one
    // input byte, is cut to none here, and so byte 0 of the buffer must stay 0xCC.
    if (row.type == 2) expected.resize(row.length);
    if (row.type == 7) expected.clear();  // nothing written
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + expected.size()), expected);
    EXPECT_EQ(buffer[expected.size()], 0xCC) << "wrote past the value";
  }
  store->Release();
}

// Values as a file holds them, read with GetValue.
TEST_F(SettingsStorageTest, EncodingsReadFromTheFile) {
  // One hand-written setting and the exact bytes it must produce. An empty list means that
  // GetValue succeeds without touching the buffer.
  struct Row {
    const char* why;
    const char* attributes;         // of one <Setting Name="v" ...>
    std::vector<uint8_t> expected;  // bytes written at data
  };
  auto int32Bytes = [](int32_t v) {
    std::vector<uint8_t> b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
  };
  // Type 2 turns each pair of digits into one byte and fills up to Length. "ABC" with Length 3
  // gives AB, then C with a missing second digit as C0, then 00 for the pair that is not there;
  // "1234" with Length 1 stops after 12.
  const std::vector<Row> rows = {
      {"decimal integer", R"(Type="1" Length="0" Data="-1")", int32Bytes(-1)},
      {"integer without Data reads 0", R"(Type="1")", int32Bytes(0)},
      {"hex read in lower case", R"(Type="2" Length="3" Data="0aff10")", {0x0A, 0xFF, 0x10}},
      {"hex read in mixed case", R"(Type="2" Length="2" Data="aBcD")", {0xAB, 0xCD}},
      {"a bad digit gives 0", R"(Type="2" Length="1" Data="0G")", {0x00}},
      {"only the first 2 x Length digits", R"(Type="2" Length="1" Data="1234")", {0x12}},
      {"bytes the text does not reach are 0", R"(Type="2" Length="3" Data="ABC")", {0xAB, 0xC0, 0x00}},
      {"text ignores Length", R"(Type="3" Length="2" Data="longer")", {'l', 'o', 'n', 'g', 'e', 'r', 0}},
      {"text without Data writes nothing", R"(Type="3")", {}},
      {"unknown type writes nothing", R"(Type="7" Length="4" Data="01020304")", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    // Every row reuses the one file name. The store of the row before must be gone by now, or its
    // final save would overwrite the text written here.
    dir_.Write("Zantrix.xml", std::string("<Root><Setting Name=\"v\" ") + row.attributes + "/></Root>");
    SettingsStorage* store = Open();
    std::vector<uint8_t> buffer(16, 0xCC);
    EXPECT_EQ(store->GetValue("v", nullptr, nullptr, buffer.data()), zx::S_OK);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + row.expected.size()), row.expected);
    // For the rows that write nothing this looks at the first byte of the buffer, so it is the
    // check that counts there.
    EXPECT_EQ(buffer[row.expected.size()], 0xCC);
    store->Release();
  }
}

// A null data pointer lets a caller learn type and length first and size a buffer from them. The
// presets of -5 show that both are really written.
TEST_F(SettingsStorageTest, NullDataAsksTypeAndLengthOnly) {
  dir_.Write("Zantrix.xml", R"(<Root><Setting Name="blob" Type="2" Length="3" Data="0AFF10"/></Root>)");
  SettingsStorage* store = Open();
  int32_t type = -5, length = -5;
  EXPECT_EQ(store->GetValue("blob", &type, &length, nullptr), zx::S_OK);
  EXPECT_EQ(type, 2);
  EXPECT_EQ(length, 3);
  // With all three pointers null the call still tells whether the setting exists, S_OK against
  // E_FAIL; other tests use it for just that.
  EXPECT_EQ(store->GetValue("blob", nullptr, nullptr, nullptr), zx::S_OK);
  store->Release();
}

// On E_FAIL none of the outputs is touched. A caller can therefore preset a default, call GetValue
// and use the variable whatever the answer was.
TEST_F(SettingsStorageTest, MissingSettingWritesNothing) {
  SettingsStorage* store = Open();
  int32_t type = 11, length = 12, value = 13;
  EXPECT_EQ(store->GetValue("LogLevel", &type, &length, &value), zx::E_FAIL);
  EXPECT_EQ(type, 11);
  EXPECT_EQ(length, 12);
  EXPECT_EQ(value, 13);
  EXPECT_EQ(store->GetValue(nullptr, &type, &length, &value), zx::E_FAIL);
  store->Release();
}

// Setting an unknown type updates Type and Length but has no text form for the value, so "Data"
// stays: Type 3 with "kept" becomes Type 7, Length 4, still with "kept".
TEST_F(SettingsStorageTest, UnknownTypeKeepsTheEarlierData) {
  dir_.Write("Zantrix.xml", R"(<Root><Setting Name="x" Type="3" Length="0" Data="kept"/></Root>)");
  SettingsStorage* store = Open();
  EXPECT_EQ(store->SetValue("x", 7, 4, nullptr), zx::E_NOTIMPL);
  store->Release();
  pugi::xml_document doc;
  pugi::xml_node node = test::SettingOnDisk(doc, path_, "x");
  EXPECT_EQ(node.attribute("Type").as_int(), 7);
  EXPECT_EQ(node.attribute("Length").as_int(), 4);
  EXPECT_STREQ(node.attribute("Data").value(), "kept");
}

// SetValue finds an existing setting with letter case ignored and updates that element, leaving
// its "Name" alone. Here "LOGLEVEL" changes the element spelled "loglevel" from 3 to 5.
TEST_F(SettingsStorageTest, ExistingSettingKeepsTheNameSpelledInTheFile) {
  dir_.Write("Zantrix.xml", R"(<Root><Setting Name="loglevel" Type="1" Length="0" Data="3"/></Root>)");
  SettingsStorage* store = Open();
  int32_t level = 0;
  EXPECT_EQ(store->GetValue("LogLevel", nullptr, nullptr, &level), zx::S_OK);
  EXPECT_EQ(level, 3);
  level = 5;
  store->SetValue("LOGLEVEL", 1, 0, &level);
  store->Release();
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file(path_.c_str()));
  // A second element here would mean that SetValue matched names more strictly than GetValue. The
  // older one would then keep winning every lookup, as the first in the document.
  EXPECT_EQ(doc.select_nodes("//Setting").size(), 1u);
  EXPECT_STREQ(doc.select_node("//Setting").node().attribute("Name").value(), "loglevel");
  EXPECT_STREQ(doc.select_node("//Setting").node().attribute("Data").value(), "5");
}

// Which element a lookup finds: every element of that name below the store's element, in
// document order, ASCII case ignored.
TEST_F(SettingsStorageTest, LookupAcrossSectionsAndLetterCase) {
  // The document element is itself a Setting with a name, and its first child is a Setting without
  // one, so that neither may be found by mistake. "Both" and "inner" occur twice to make the order
  // of the search visible, and the reference &#223; becomes the two UTF-8 bytes C3 9F once read.
  dir_.Write("Zantrix.xml", R"(<Setting Name="root">
    <Setting Type="1" Data="99"/>
    <Settings Name="A">
      <Setting Name="inner" Type="1" Data="1"/>
      <Setting Name="Both" Type="1" Data="2"/>
      <Settings Name="deeper"><Setting Name="deep" Type="1" Data="3"/></Settings>
    </Settings>
    <Setting Name="BOTH" Type="1" Data="4"/>
    <Setting Name="Stra&#223;e" Type="1" Data="5"/>
    <Settings Name="B"><Setting Name="inner" Type="1" Data="6"/></Settings>
  </Setting>)");
  SettingsStorage* file = Open();
  SettingsStorage* a = nullptr;
  SettingsStorage* b = nullptr;
  // Section names are matched without regard to letter case too: "a" opens the section spelled
  // "A".
  ASSERT_EQ(file->OpenSection("a", &a), zx::S_OK);
  ASSERT_EQ(file->OpenSection("B", &b), zx::S_OK);
  struct Row {
    const char* why;
    SettingsStorage* store;
    const char* name;
    zx::HResult hr;
    int32_t value;
  };
  // The search goes depth first, so "both" on the file store gives 2, from inside section A,
  // although "BOTH" with 4 sits higher up but later. "inner" gives 1 from the file store and 6
  // from section B. The literal for the sharp s is split because a following "e" would be read as
  // one more hex digit of the escape.
  const Row rows[] = {
      {"a file store sees settings in sections", file, "inner", zx::S_OK, 1},
      {"the first in document order wins", file, "both", zx::S_OK, 2},
      {"any depth", file, "DEEP", zx::S_OK, 3},
      {"only ASCII letters fold", file, "STRASSE", zx::E_FAIL, 0},
      {"other bytes compare as they are", file,
       "stra\xc3\x9f"
       "e",
       zx::S_OK, 5},
      {"an element without Name never matches", file, "", zx::E_FAIL, 0},
      {"the document element is not below itself", file, "root", zx::E_FAIL, 0},
      {"a section sees only its own subtree", a, "BOTH", zx::S_OK, 2},
      {"a section sees its own sections", a, "deep", zx::S_OK, 3},
      {"a section does not see its siblings", b, "both", zx::E_FAIL, 0},
      {"a section finds its own first", b, "inner", zx::S_OK, 6},
  };
  for (const Row& row : rows) {
    int32_t value = 0;
    EXPECT_EQ(row.store->GetValue(row.name, nullptr, nullptr, &value), row.hr) << row.why;
    // Checked on failing rows as well: a lookup that finds nothing must leave the preset 0.
    EXPECT_EQ(value, row.value) << row.why;
  }
  b->Release();
  a->Release();
  file->Release();
}

// OpenSection finds but never makes a section, while CreateSection opens the one that is there or
// adds it. Stores on the same file store work on one document in memory, so a value set through
// one is seen by the others at once.
TEST_F(SettingsStorageTest, SectionsOpenCreateAndShareTheDocument) {
  SettingsStorage* file = Open();
  // Not null and never dereferenced, so that a failing OpenSection can be seen to leave the out
  // pointer alone.
  auto* untouched = reinterpret_cast<SettingsStorage*>(0x99);
  SettingsStorage* section = untouched;
  EXPECT_EQ(file->OpenSection("Video", &section), zx::E_FAIL);
  EXPECT_EQ(section, untouched);

  SettingsStorage* first = nullptr;
  SettingsStorage* second = nullptr;
  ASSERT_EQ(file->CreateSection("Video", &first), zx::S_OK);
  // The name differs in letter case from the section just made, and it must lead to that same
  // element and not to a second one.
  ASSERT_EQ(file->CreateSection("VIDEO", &second), zx::S_OK);
  EXPECT_NE(first, second);  // a new store on the same element
  ASSERT_EQ(file->OpenSection("video", &section), zx::S_OK);

  int32_t v = 7;
  first->SetValue("Gain", 1, 0, &v);
  int32_t seen = 0;
  EXPECT_EQ(second->GetValue("gain", nullptr, nullptr, &seen), zx::S_OK);
  EXPECT_EQ(seen, 7);
  EXPECT_EQ(file->GetValue("GAIN", nullptr, nullptr, &seen), zx::S_OK);
  section->Release();
  second->Release();
  first->Release();
  file->Release();

  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file(path_.c_str()));
  // XPath compares letter case exactly, so this also shows that the section keeps the spelling it
  // was created with.
  EXPECT_EQ(doc.select_nodes("/Root/Settings[@Name='Video']").size(), 1u);
  EXPECT_EQ(doc.select_nodes("/Root/Settings/Setting[@Name='Gain']").size(), 1u);
}

// The two kinds of store save at different times. A section's save writes the whole document, so
// it also brings to disk what was set on the file store and was still waiting in memory.
TEST_F(SettingsStorageTest, FileStoreSavesAtFinalReleaseAndSectionsAtOnce) {
  SettingsStorage* file = Open();
  int32_t v = 1;
  file->SetValue("FileLevel", 1, 0, &v);
  EXPECT_EQ(ReadFile(path_), kFresh) << "a file store writes only at its final release";

  SettingsStorage* section = nullptr;
  file->CreateSection("S", &section);
  section->SetValue("InSection", 1, 0, &v);
  pugi::xml_document doc;
  EXPECT_TRUE(test::SettingOnDisk(doc, path_, "InSection")) << "a section saves at once";
  EXPECT_TRUE(test::SettingOnDisk(doc, path_, "FileLevel")) << "the whole document is saved";

  // A section of a section saves the same file.
  SettingsStorage* inner = nullptr;
  // When the test later drops its own reference on the file store, the count falls to 1 although
  // section and inner are both open. So inner holds no reference of its own on the file store.
  section->CreateSection("Inner", &inner);
  inner->SetValue("Nested", 1, 0, &v);
  EXPECT_TRUE(test::SettingOnDisk(doc, path_, "Nested"));

  // The sections keep the file store alive; the last release saves.
  EXPECT_EQ(file->Release(), 1u);  // the section's reference
  v = 2;
  file->SetValue("FileLevel", 1, 0, &v);  // the store is still there
  // Dropping section takes the last reference on the file store with it. That save has to carry
  // the 2 set after the test gave up its own reference.
  inner->Release();
  section->Release();
  EXPECT_STREQ(test::SettingOnDisk(doc, path_, "FileLevel").attribute("Data").value(), "2");
  EXPECT_TRUE(prompts_.messages.empty());
}

// A caller may release the file store before its sections. The document then lives on through the
// section's reference, and the save moves to the moment the section goes.
TEST_F(SettingsStorageTest, ReleasingTheSectionThatHeldTheLastReferenceSavesTheFile) {
  SettingsStorage* file = Open();
  SettingsStorage* section = nullptr;
  file->CreateSection("S", &section);
  int32_t v = 3;
  file->SetValue("Late", 1, 0, &v);
  file->Release();
  pugi::xml_document doc;
  // Nothing has saved since "Late" was set, because it was set on the file store, which the
  // section still keeps alive.
  EXPECT_FALSE(test::SettingOnDisk(doc, path_, "Late"));
  // The 0 is the section's own count. Reaching it drops the reference on the file store, whose
  // final save happens inside this call.
  EXPECT_EQ(section->Release(), 0u);
  EXPECT_STREQ(test::SettingOnDisk(doc, path_, "Late").attribute("Data").value(), "3");
}

// Tells whether a save took place, since a save puts a new file under the name. A missing file
// gives 0, so a file created after a removal counts as changed.
ino_t InodeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Rewrites a file in place, as an editor that keeps the inode would.
void WriteInPlace(const std::string& path, const std::string& bytes) {
  // Mode "wb" empties the existing file and keeps its inode, which sets this apart from a save by
  // the store.
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

// A save that would write what the untouched file already holds is left out; every other
// one still writes. A save replaces the file, so a written file has a new inode.
TEST_F(SettingsStorageTest, ASaveOfWhatTheFileAlreadyHoldsIsLeftOut) {
  const int32_t one = 1, two = 2;
  using Step = std::function<void(SettingsStorage * store, const std::string& path)>;
  // Describes how the file comes about, what happens while the store is open, and whether the
  // final release must write. A null step means that nothing happens in between.
  struct Row {
    const char* name;
    const char* before;  // the file ahead of the open; null: as the program saved it
    Step meanwhile;      // between the open and the final release
    bool written;
    size_t messages;
  };
  // Relies on the section "Video" being in the file already, so it fits only rows whose file is
  // prepared by the program itself.
  const Step sameValueInASection = [&](SettingsStorage* store, const std::string&) {
    SettingsStorage* section = nullptr;
    store->OpenSection("Video", &section);
    section->SetValue("Gain", 1, 0, &one);  // a section saves at once
    section->Release();
  };
  // "<Root/>" parses but differs from the bytes the store would write, so it is written out anew.
  // The broken file was already replaced at the open, and the release is still expected to write
  // once more. The read-only row is refused with a message although the content is unchanged, so
  // the refusal does not depend on there being something to write.
  const Row rows[] = {
      {"unchanged, the same value set again", nullptr, sameValueInASection, false, 0},
      {"a value that changed", nullptr, [&](SettingsStorage* s, const std::string&) { s->SetValue("G", 1, 0, &two); },
       true, 0},
      {"text the program lays out otherwise", "<Root/>", nullptr, true, 0},
      {"broken", "<Root>", nullptr, true, 0},
      {"changed on disk meanwhile", nullptr,
       [](SettingsStorage*, const std::string& path) { WriteInPlace(path, "<Root><Other/></Root>"); }, true, 0},
      {"removed meanwhile", nullptr, [](SettingsStorage*, const std::string& path) { unlink(path.c_str()); }, true, 0},
      // Its save is refused, with the message, as it was before.
      {"made read-only meanwhile", nullptr,
       [](SettingsStorage*, const std::string& path) { chmod(path.c_str(), 0444); }, false, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    test::TempDir dir;
    const std::string path = dir.File("Zantrix.xml");
    if (r.before) {
      dir.Write("Zantrix.xml", r.before);
    } else {
      // The file is made by the store itself because a save is left out only when the bytes match
      // exactly; hand-written text would have to copy the program's layout to the letter.
      SettingsStorage* first = Open(path);
      SettingsStorage* section = nullptr;
      first->CreateSection("Video", &section);
      section->SetValue("Gain", 1, 0, &one);
      section->Release();
      first->Release();
    }
    // Drops what preparing the file may have recorded, so that the count at the end belongs to the
    // store under test.
    prompts_.messages.clear();
    SettingsStorage* store = Open(path);
    ASSERT_NE(store, nullptr);
    const ino_t opened = InodeOf(path);
    if (r.meanwhile) r.meanwhile(store, path);
    // The section in the first row saves during the step and not at the final release. Comparing
    // with the inode taken right after the open catches a write there, which the check after the
    // release would miss.
    if (!r.written) {
      EXPECT_EQ(InodeOf(path), opened) << "a section's save wrote";
    }
    // Taken after the step, because the step itself may have changed or removed the file. Only the
    // release lies between this and the next look.
    const ino_t beforeRelease = InodeOf(path);
    const std::string held = ReadFile(path);
    store->Release();
    if (r.written) {
      EXPECT_NE(InodeOf(path), beforeRelease);
      pugi::xml_document doc;
      EXPECT_TRUE(doc.load_file(path.c_str()) && doc.child("Root")) << ReadFile(path);
    } else {
      EXPECT_EQ(InodeOf(path), beforeRelease);
      EXPECT_EQ(ReadFile(path), held);
    }
    EXPECT_EQ(prompts_.messages.size(), r.messages);
  }
}

// Each file store reads the file into a document of its own, and nothing is merged at saving. The
// store released last writes its whole document, so "One", which it never saw, is lost.
TEST_F(SettingsStorageTest, TwoFileStoresOnOneFileTheLastReleaseWritesLast) {
  SettingsStorage* one = Open();
  SettingsStorage* two = Open();
  int32_t v = 1;
  one->SetValue("One", 1, 0, &v);
  two->SetValue("Two", 1, 0, &v);
  one->Release();
  two->Release();
  pugi::xml_document doc;
  EXPECT_TRUE(test::SettingOnDisk(doc, path_, "Two"));
  EXPECT_FALSE(test::SettingOnDisk(doc, path_, "One"));
}

// A file that does not parse is replaced at the open, not at the first save, and its bytes are
// copied to ".broken" beside it. The store then starts empty, so the old settings are no longer
// found.
TEST_F(SettingsStorageTest, BrokenFileIsKeptBesideItAndReplaced) {
  // The Setting tag is never closed, so the closing Root tag does not match and the parse fails.
  const std::string typo = "<Root><Setting Name=\"LogLevel\" Type=\"1\" Data=\"7\"></Root>\n";
  dir_.Write("Zantrix.xml", typo);
  SettingsStorage* store = Open();
  EXPECT_EQ(ReadFile(path_), kFresh);
  EXPECT_EQ(ReadFile(path_ + ".broken"), typo);
  EXPECT_EQ(store->GetValue("LogLevel", nullptr, nullptr, nullptr), zx::E_FAIL);
  store->Release();

  // A second broken file takes the newest name; the first copy moves one age up.
  dir_.Write("Zantrix.xml", "second typo <");
  Open()->Release();
  EXPECT_EQ(ReadFile(path_ + ".broken"), "second typo <");
  EXPECT_EQ(ReadFile(path_ + ".broken.1"), typo);
}

// The copies are shifted by one at each broken start, ".broken" being the newest and ".broken.9"
// the oldest. After 13 rounds ".broken" holds typo 13, ".broken.1" holds 12 and ".broken.9" holds
// 4; typos 1 to 3 are gone.
TEST_F(SettingsStorageTest, OnlyTheTenNewestBrokenCopiesAreKept) {
  for (int i = 1; i <= 13; ++i) {
    dir_.Write("Zantrix.xml", "typo " + std::to_string(i) + " <");
    SettingsStorage* store = Open();
    int32_t v = i;
    store->SetValue("Saved", 1, 0, &v);
    store->Release();
  }
  // The caption after the arrows is evaluated only when the check fails, and then the list has a
  // first entry.
  EXPECT_TRUE(prompts_.messages.empty()) << prompts_.messages[0].caption;
  EXPECT_EQ(ReadFile(path_ + ".broken"), "typo 13 <");
  for (int age = 1; age < 10; ++age)
    EXPECT_EQ(ReadFile(path_ + ".broken." + std::to_string(age)), "typo " + std::to_string(13 - age) + " <");
  EXPECT_FALSE(test::FileExists(path_ + ".broken.10"));
  pugi::xml_document doc;
  // Each round starts from an empty document, so the 13 can come only from the last round and
  // proves that saving still worked.
  EXPECT_STREQ(test::SettingOnDisk(doc, path_, "Saved").attribute("Data").value(), "13");
}

// Copies an earlier version kept without bound must not stop the saves either.
TEST_F(SettingsStorageTest, AThousandOldBrokenCopiesDoNotStopTheSave) {
  // Builds a full row of numbered copies, from ".broken" to ".broken.999". One more start then has
  // to shift the newest ones: "old 0" moves to ".broken.1" and "old 8" to ".broken.9".
  dir_.Write("Zantrix.xml.broken", "old 0");
  for (int i = 1; i < 1000; ++i) dir_.Write("Zantrix.xml.broken." + std::to_string(i), "old " + std::to_string(i));
  dir_.Write("Zantrix.xml", "<Root><Setting");
  SettingsStorage* store = Open();
  int32_t v = 1;
  store->SetValue("Saved", 1, 0, &v);
  store->Release();
  EXPECT_TRUE(prompts_.messages.empty()) << prompts_.messages[0].caption;
  pugi::xml_document doc;
  EXPECT_TRUE(test::SettingOnDisk(doc, path_, "Saved"));
  EXPECT_EQ(ReadFile(path_ + ".broken"), "<Root><Setting");
  EXPECT_EQ(ReadFile(path_ + ".broken.1"), "old 0");
  EXPECT_EQ(ReadFile(path_ + ".broken.9"), "old 8");
}

// Runs command and returns what it printed and its exit status.
std::pair<std::string, int> RunCommand(const std::string& command) {
  // The shell runs the command and only its standard output is caught; callers add 2>&1 when they
  // need the error text as well.
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {"", -1};
  std::string out;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  // Comes after the output has been read to its end, since a command with more to print than the
  // pipe holds would otherwise never finish. A command ended by a signal has no exit status and
  // gives -1, as does one that could not be started.
  int status = pclose(pipe);
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// The save runs as a user that may not write the folder: an unprivileged one when the test
// runs as root, whose rights would pass every permission check.
TEST_F(SettingsStorageTest, BrokenFileWithoutRoomForACopyIsLeftAlone) {
  // The helper is copied into a folder of its own and run from there, so that the other user can
  // be given access to it.
  test::NobodyDir bin;
  std::string helper = bin.Copy(std::string(ZX_TEST_BIN_DIR) + "/zx_settings_store_once");
  ASSERT_FALSE(helper.empty());
  // For root the permission bits set below would stop nothing, so the helper is started as nobody,
  // without root's groups.
  if (geteuid() == 0) helper = "setpriv --reuid=nobody --regid=nogroup --clear-groups " + helper;
  // Run without a path, the helper must end with 2. This proves that it starts under the other
  // user at all, before the later results are put down to the store.
  ASSERT_EQ(RunCommand(helper + " 2>&1").second, 2) << "the helper does not run as an unprivileged user";
  // The other user has to pass through this folder to reach the test files below it.
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  // A file that does not parse, and one that parses but holds what its document cannot.
  const std::string files[] = {"<Root><Setting", std::string("<Root/>\0<!-- more -->", 21)};
  // The second text is built with its length, 7 + 1 + 13 = 21 bytes, because a constructor without
  // one would stop at the zero byte and leave a perfectly good "<Root/>".
  for (size_t i = 0; i < std::size(files); ++i) {
    SCOPED_TRACE(i);
    std::string folder = dir_.MakeDir("locked" + std::to_string(i));
    std::string path = dir_.Write("locked" + std::to_string(i) + "/Zantrix.xml", files[i]);
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    // Has to come after the file is written. With mode 0555 no new name can be made in the folder,
    // neither the copy beside the file nor the file that would replace it, although the file
    // itself is readable.
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);

    auto [out, status] = RunCommand(helper + " '" + path + "' 2>&1");
    EXPECT_EQ(status, 0) << out;
    // Without a copy the old bytes exist nowhere else, so the store gives up its save and keeps
    // them.
    EXPECT_EQ(ReadFile(path), files[i]);
    EXPECT_FALSE(test::FileExists(path + ".broken"));
    // The refused save is reported, once.
    EXPECT_EQ(out, "message: " + std::string(std::strerror(EACCES)) + "|File: '" + path +
                       "' may be read-only file. Make it writable.\ndone\n");
  }
}

// The folder is writable, so the system would allow a new file to be moved over this one whatever
// its mode. The refusal must therefore come from the store looking at the file's own mode, and it
// holds for root as well.
TEST_F(SettingsStorageTest, ReadOnlyFileIsRefusedWithTheMessage) {
  const std::string before = R"(<Root><Setting Name="a" Type="1" Length="0" Data="1"/></Root>)";
  dir_.Write("Zantrix.xml", before);
  ASSERT_EQ(chmod(path_.c_str(), 0444), 0);
  SettingsStorage* store = Open();
  int32_t v = 2;
  store->SetValue("a", 1, 0, &v);
  // The count still ends at 0. A refused save does not show in the result of Release; the recorded
  // message is the only sign of it.
  EXPECT_EQ(store->Release(), 0u);

  EXPECT_EQ(ReadFile(path_), before);
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  ASSERT_EQ(prompts_.messages.size(), 1u);
  const test::AskedMessage& m = prompts_.messages[0];
  EXPECT_EQ(m.owner, nullptr);
  EXPECT_EQ(m.text, "File: '" + path_ + "' may be read-only file. Make it writable.");
  // The caption carries the system's text for the error, while the text names the file and stays
  // the same whatever the reason was.
  EXPECT_EQ(m.caption, std::strerror(EACCES));
  EXPECT_EQ(m.style, platform::kMbOk | platform::kMbIconWarning);
}

// The caption names the real reason: a read-only mount is no missing permission. The mount
// lives in a mount namespace of the child's own, so nothing of it outlasts the test.
TEST_F(SettingsStorageTest, AFailedSaveOnAReadOnlyMountIsCaptionedWithItsReason) {
  const std::string before = R"(<Root><Setting Name="a" Type="1" Length="0" Data="1"/></Root>)";
  std::string mountPoint = dir_.MakeDir("mounted");
  std::string file = mountPoint + "/Zantrix.xml";
  // The child gets 30 seconds. It sends its findings through out, because what it records in
  // memory is its own copy and the parent never sees it.
  test::ChildOutcome child = test::RunInChild(
      [&](int out) {
        if (unshare(CLONE_NEWNS) != 0) return 90;
        // Cuts the new namespace off from the old one. Mounts below a shared root would otherwise
        // still spread to the rest of the system.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 91;
        if (mount("zantrix-test", mountPoint.c_str(), "tmpfs", 0, "size=1m") != 0) return 92;
        // The file has to be written while the mount still takes writes; the next step turns the
        // mount read-only.
        dir_.Write("mounted/Zantrix.xml", before);
        if (mount(nullptr, mountPoint.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) return 93;
        test::ScriptedPrompts prompts;
        SettingsStorage* store = nullptr;
        if (!OpenSettingsFile(file.c_str(), &store, util::DefaultXmlDocumentFactory(), &prompts)) return 1;
        int32_t v = 2;
        store->SetValue("a", 1, 0, &v);
        store->Release();
        for (const test::AskedMessage& m : prompts.messages) test::Report(out, m.caption + "|" + m.text + "\n");
        // Read in the child, since the mount and the file on it are not visible in the parent's
        // namespace.
        test::Report(out, ReadFile(file));
        return 0;
      },
      30);
  // Codes from 90 up stand for a step of the setup that failed, 90 being unshare and 93 the
  // remount. They skip the test, as they say nothing about the store; smaller codes go on to the
  // checks below.
  if (child.exited && child.code >= 90)
    GTEST_SKIP() << "no read-only mount can be made here (step " << child.code - 90 << "); needs root";
  ASSERT_TRUE(child.exited) << "signal " << child.signal;
  ASSERT_EQ(child.code, 0);
  EXPECT_EQ(child.output, std::string(std::strerror(EROFS)) + "|File: '" + file +
                              "' may be read-only file. Make it writable.\n" + before);
}

// A save beyond the file size limit (ulimit -f, in a child that ignores SIGXFSZ as the
// program does): the write fails with EFBIG, the caption names it and the file keeps what it
// held.
TEST_F(SettingsStorageTest, ASaveBeyondTheFileSizeLimitKeepsTheFileAndIsCaptionedWithItsReason) {
  const std::string before = R"(<Root><Setting Name="a" Type="1" Length="0" Data="1"/></Root>)";
  dir_.Write("Zantrix.xml", before);
  test::ChildOutcome child = test::RunInChild(
      [&](int out) {
        // By default SIGXFSZ ends the process. Ignored, it lets the write return with EFBIG, which
        // is the path under test.
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        // Sets the soft and the hard limit to 4096 bytes. A process without privileges cannot
        // raise a hard limit again, one more reason to do this in a child.
        const rlimit limit{4096, 4096};
        if (sigaction(SIGXFSZ, &ignore, nullptr) != 0 || setrlimit(RLIMIT_FSIZE, &limit) != 0) return 90;
        test::ScriptedPrompts prompts;
        SettingsStorage* store = nullptr;
        if (!OpenSettingsFile(path_.c_str(), &store, util::DefaultXmlDocumentFactory(), &prompts)) return 1;
        // Twice the limit, so the new document cannot be written out in full, whatever surrounds
        // this value.
        const std::string text(8192, 'x');
        store->SetValue("b", zx::kSettingText, static_cast<int32_t>(text.size() + 1), text.c_str());
        store->Release();
        for (const test::AskedMessage& m : prompts.messages) test::Report(out, m.caption + "|" + m.text + "\n");
        return 0;
      },
      30);
  ASSERT_TRUE(child.exited) << "signal " << child.signal;
  ASSERT_EQ(child.code, 0);
  EXPECT_EQ(child.output,
            std::string(std::strerror(EFBIG)) + "|File: '" + path_ + "' may be read-only file. Make it writable.\n");
  EXPECT_EQ(ReadFile(path_), before);
  // Lists every name in the folder, hidden ones included, so that a half-written temporary file
  // would show.
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir_.path())) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"Zantrix.xml"}) << "no temporary file stays";
}

// Ends a helper process however the test ends.
struct ChildGuard {
  // Belongs to a child of this process. The destructor also runs when an ASSERT leaves the test
  // early; it ends the child and then collects it, so that neither a sleeping process nor a zombie
  // stays behind.
  pid_t pid;
  ~ChildGuard() {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
};

// The name of a temporary file carries the number of the process that made it. A save removes
// those whose process has ended and keeps the rest, because a running process may still be writing
// to its own.
TEST_F(SettingsStorageTest, TheNextSaveRemovesTemporaryFilesOfEndedProcessesOnly) {
  // Makes a process number that is no longer in use: the child ends at once, and waitpid collects
  // it so that the number does not linger as a zombie.
  pid_t ended = fork();
  // _exit skips the exit handlers and buffered output that the child inherited from the test
  // program.
  if (ended == 0) _exit(0);
  ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
  pid_t running = fork();
  if (running == 0) {
    // Sleeps until a signal comes, so its number stays that of a living process for the whole
    // test.
    pause();
    _exit(0);
  }
  ChildGuard guard{running};
  std::string gone = ".Zantrix.xml.tmp-" + std::to_string(ended) + "-0";
  std::string goneToo = ".Zantrix.xml.tmp-" + std::to_string(ended) + "-17";
  // Each entry misses the rule in one way: a living process, extra text after the number, no
  // number at all, or another settings file's name. A looser match would delete files that the
  // store did not make.
  const std::vector<std::string> stay = {
      ".Zantrix.xml.tmp-" + std::to_string(running) + "-0",     // its save may still be running
      ".Zantrix.xml.tmp-" + std::to_string(ended) + "-0.mine",  // not a name a save makes
      ".Zantrix.xml.tmp-" + std::to_string(ended) + "-",
      ".Other.xml.tmp-" + std::to_string(ended) + "-0",  // another file's
  };
  dir_.Write(gone, "half");
  dir_.Write(goneToo, "half");
  for (const std::string& name : stay) dir_.Write(name, "half");
  dir_.Write("Zantrix.xml", "<Root/>");

  SettingsStorage* store = Open();
  EXPECT_TRUE(test::FileExists(dir_.File(gone))) << "opening alone writes nothing";
  int32_t v = 1;
  store->SetValue("x", 1, 0, &v);
  // This is the first save of the test, and the cleaning up belongs to it. Both leftovers of the
  // ended process must go, whatever their last number.
  store->Release();
  EXPECT_FALSE(test::FileExists(dir_.File(gone)));
  EXPECT_FALSE(test::FileExists(dir_.File(goneToo)));
  for (const std::string& name : stay) EXPECT_TRUE(test::FileExists(dir_.File(name))) << name;
}

// Whatever a killed save leaves must not exist while it writes: the new content has no
// name in the folder until it is complete.
TEST_F(SettingsStorageTest, ASaveInProgressHasNoNameInTheFolder) {
  // O_TMPFILE opens a file without a name, and not every file system offers it. The probe finds
  // out first, because where it is missing a temporary name in the folder is expected.
  int probe = open(dir_.path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (probe < 0) GTEST_SKIP() << "no O_TMPFILE here; saves take the named way: " << std::strerror(errno);
  close(probe);
  // Not XML, which does not matter here: ReplaceFile deals in bytes and never parses them.
  dir_.Write("Zantrix.xml", "old");
  std::set<std::string> seen;
  // The new content comes from a callback that writes it in pieces. Between the two pieces the
  // folder is listed, which is the moment a killed save would leave behind.
  SaveResult saved = ReplaceFile(path_, [&](const std::function<bool(const char*, size_t)>& write) {
    write("<Root>", 6);
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) seen.insert(e.path().filename().string());
    write("</Root>", 7);
  });
  EXPECT_TRUE(saved.ok()) << std::strerror(saved.error);
  // The old file is still there under its name while the new one is being written, and nothing
  // else is.
  EXPECT_EQ(seen, std::set<std::string>{"Zantrix.xml"});
  EXPECT_EQ(ReadFile(path_), "<Root></Root>");
}

// A pipe would block the start until someone wrote to it.
TEST_F(SettingsStorageTest, APipeOfThatNameIsNeitherWaitedOnNorReplaced) {
  // Opening a pipe for reading normally waits for a writer, and here none ever comes.
  ASSERT_EQ(mkfifo(path_.c_str(), 0644), 0);
  // Runs in a child with a limit of 10 seconds, so that a store stuck on the pipe fails this test
  // and does not hang the whole run.
  test::ChildOutcome child = test::RunInChild(
      [&](int out) {
        test::ScriptedPrompts prompts;
        SettingsStorage* store = nullptr;
        if (!OpenSettingsFile(path_.c_str(), &store, util::DefaultXmlDocumentFactory(), &prompts)) return 1;
        int32_t v = 4;
        store->SetValue("kept", 1, 0, &v);
        // Cleared so that the 4 reported below can come only from the store.
        v = 0;
        store->GetValue("kept", nullptr, nullptr, &v);  // held in memory all the same
        store->Release();
        test::Report(out, std::to_string(v) + "\n");
        for (const test::AskedMessage& m : prompts.messages) test::Report(out, m.caption + "|" + m.text + "\n");
        return 0;
      },
      10);
  ASSERT_TRUE(child.exited) << "the store waited on the pipe (signal " << child.signal << ")";
  EXPECT_EQ(child.output, "4\n" + std::string(std::strerror(EINVAL)) + "|File: '" + path_ +
                              "' may be read-only file. Make it writable.\n");
  struct stat st;
  // Looks at the name itself. It must still be a pipe: the save was refused with EINVAL and did
  // not put a regular file in its place.
  ASSERT_EQ(lstat(path_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// The name may turn into a pipe between looking at it and opening it: the store never
// blocks then either. The name swaps between a file and a pipe while a child opens it.
TEST_F(SettingsStorageTest, APipeSwappedInWhileOpeningIsNeverWaitedOn) {
  std::string other = dir_.File("other");
  dir_.Write("Zantrix.xml", "<Root/>");
  // The pipe starts under the other name. Each exchange gives path_ the file or the pipe in turn,
  // and since the system swaps both names in one step, path_ is never missing.
  ASSERT_EQ(mkfifo(other.c_str(), 0644), 0);
  // This first swap also finds out whether the file system can do it. From here on path_ names the
  // pipe.
  if (renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE) != 0)
    GTEST_SKIP() << "this file system cannot swap two names: " << std::strerror(errno);
  test::ChildOutcome child = test::RunInChild(
      [&](int out) {
        int opened = 0;
        // Two seconds of opening stay well inside the child's limit of 10, so running into that
        // limit means that an open got stuck.
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < end) {
          SettingsStorage* store = nullptr;
          // Not released: a save would replace whichever of the two the name holds now.
          if (!OpenSettingsFile(path_.c_str(), &store, util::DefaultXmlDocumentFactory(), nullptr)) return 1;
          ++opened;
        }
        test::Report(out, std::to_string(opened));
        return 0;
      },
      10, [&] { renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE); });
  ASSERT_TRUE(child.exited) << "the store waited on the pipe (signal " << child.signal << ")";
  EXPECT_EQ(child.code, 0);
  EXPECT_GT(std::atoi(child.output.c_str()), 100) << "too few opens to have met the pipe";
}

// The message has a fixed limit, and a long path uses it up: the cut may fall inside the path, and
// the advice after it is then lost.
TEST_F(SettingsStorageTest, TheMessageIsCutTo127Characters) {
  std::string longName(300, 'n');
  // Folder and file name are each kept below the usual limit of 255 bytes for one name, while the
  // path as a whole is far longer than 127.
  std::string path = dir_.Write(longName.substr(0, 200) + "/" + longName.substr(0, 40) + ".xml", "<Root/>");
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  Open(path)->Release();
  ASSERT_EQ(prompts_.messages.size(), 1u);
  std::string full = "File: '" + path + "' may be read-only file. Make it writable.";
  EXPECT_EQ(prompts_.messages[0].text, full.substr(0, 127));
}

// The save replaces the file that the link leads to and not the link. Otherwise the first save
// would turn the link into a plain file and leave its target out of date.
TEST_F(SettingsStorageTest, ASymbolicLinkStaysALinkAndItsTargetIsUpdated) {
  std::string target = dir_.Write("real/settings.xml", "<Root/>");
  // An unusual mode, so that a replacement created with default rights would be noticed.
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  ASSERT_EQ(symlink("real/settings.xml", path_.c_str()), 0);
  SettingsStorage* store = Open();
  int32_t v = 5;
  store->SetValue("Linked", 1, 0, &v);
  store->Release();

  struct stat st;
  ASSERT_EQ(lstat(path_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  pugi::xml_document doc;
  EXPECT_STREQ(test::SettingOnDisk(doc, target, "Linked").attribute("Data").value(), "5");
  // stat follows the link, unlike the lstat above, and so gives the mode of the target.
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u) << "the file keeps its mode";

  // A dangling link gets its target created.
  std::string dangling = dir_.File("dangling.xml");
  ASSERT_EQ(symlink("real/new.xml", dangling.c_str()), 0);
  Open(dangling)->Release();
  ASSERT_EQ(lstat(dangling.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_TRUE(test::FileExists(dir_.File("real/new.xml")));
}

TEST_F(SettingsStorageTest, SavingLeavesNoTemporaryFilesBehind) {
  SettingsStorage* store = Open();
  int32_t v = 1;
  store->SetValue("x", 1, 0, &v);
  store->Release();
  // Counts every entry, hidden ones included; the settings file has to be the only one.
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

// GetValueBounded takes the size of the buffer and never writes beyond it, whereas the store's own
// GetValue trusts the caller to have room for the whole value.
TEST_F(SettingsStorageTest, HostReadsAreBoundedByTheirBuffers) {
  std::string text(1000, 'x');
  // The character takes bytes 258 and 259. A buffer of 260 has room for 259 bytes and the closing
  // zero, which would keep just its first half, so the text has to end after 258 bytes.
  text.replace(258, 2, "\xc3\xa9");  // a two-byte character across the cut
  dir_.Write("Zantrix.xml", "<Root><Setting Name=\"t\" Type=\"3\" Data=\"" + text +
                                "\"/><Setting Name=\"i\" Type=\"1\" Data=\"9\"/>"
                                "<Setting Name=\"b\" Type=\"2\" Length=\"8\" Data=\"0102030405060708\"/></Root>");
  SettingsStorage* store = Open();
  char buffer[270];
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(GetValueBounded(store, "t", nullptr, nullptr, buffer, 260), zx::S_OK);
  EXPECT_EQ(std::string(buffer), text.substr(0, 258)) << "cut before the split character";
  EXPECT_EQ(buffer[260], '#');

  int32_t small = 0x55555555;
  // Four bytes do not fit into two, so nothing is written, and the answer is still S_OK. A caller
  // cannot tell from the result that the value was left out.
  EXPECT_EQ(GetValueBounded(store, "i", nullptr, nullptr, &small, 2), zx::S_OK);
  EXPECT_EQ(small, 0x55555555) << "an integer needs four bytes";

  uint8_t bytes[8];
  std::memset(bytes, 0xEE, sizeof bytes);
  int32_t length = 0;
  // The length reported is the full 8 as stored, although only three bytes are copied, so a caller
  // can see that its buffer was too small.
  EXPECT_EQ(GetValueBounded(store, "b", nullptr, &length, bytes, 3), zx::S_OK);
  EXPECT_EQ(length, 8);
  EXPECT_EQ(bytes[2], 3);
  EXPECT_EQ(bytes[3], 0xEE);

  // The extension-facing GetValue copies the whole text.
  std::vector<char> whole(2000, '#');
  EXPECT_EQ(store->GetValue("t", nullptr, nullptr, whole.data()), zx::S_OK);
  EXPECT_EQ(std::string(whole.data()), text);
  store->Release();
}

// Hand-edited or damaged files: every row opens, gives a defined answer and, where the file
// can be written, round-trips that answer through a save.
TEST_F(SettingsStorageTest, BadInput) {
  // What must have become of the file once the store, with one more value set, has been released.
  enum After {
    kRoundTrips,   // saved, and the reopened file answers the same
    kFreshNoCopy,  // replaced by the empty document; nothing worth keeping
    kFreshKept,    // replaced, the old bytes kept beside it
    kLeftAlone,    // never written; the final save is refused with the message
  };
  // A file, the setting to ask for and the complete answer. When hr is not S_OK, type, length and
  // value are not looked at.
  struct Row {
    const char* why;
    std::string file;  // "<dir>" makes a folder of that name
    std::string name;
    zx::HResult hr;
    int32_t type;
    int32_t length;
    std::string value;  // bytes GetValue writes, in full
    After after;
  };
  auto setting = [](const std::string& attributes) { return "<Root><Setting Name=\"v\" " + attributes + "/></Root>"; };
  auto int32Text = [](int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  // Sections nested 100,000 deep. Code that called itself once per level while checking, searching
  // or saving would risk running out of stack.
  std::string nested;
  for (int i = 0; i < 100000; ++i) nested += "<Settings Name=\"n\">";
  nested += "<Setting Name=\"deep\" Type=\"1\" Data=\"42\"/>";
  for (int i = 0; i < 100000; ++i) nested += "</Settings>";
  const std::string longName(5000, 'N');
  const std::string longText(100000, 't');
  std::string manyAttributes;
  for (int i = 0; i < 40; ++i) manyAttributes += " x" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";

  // Numbers are taken whole or read as 0: "12abc" gives 0, blanks and a sign are fine, and
  // 4294967297, which is one more than 2 to the 32nd, must not wrap round to type 1. Length 1000
  // over "0AFF" gives two bytes and 998 zeros. Values with a closing zero are built with an
  // explicit size, so that the zero is part of what is compared.
  const std::vector<Row> rows = {
      {"Name far beyond 79 characters, matched in full",
       "<Root><Setting Name=\"" + longName + "\" Type=\"3\" Data=\"found\"/></Root>", std::string(5000, 'n'), zx::S_OK,
       3, 0, std::string("found\0", 6), kRoundTrips},
      {"Data far beyond 260 bytes, copied whole", setting("Type=\"3\" Data=\"" + longText + "\""), "v", zx::S_OK, 3, 0,
       longText + '\0', kRoundTrips},
      {"Length far beyond the Data text", setting("Type=\"2\" Length=\"1000\" Data=\"0AFF\""), "v", zx::S_OK, 2, 1000,
       "\x0a\xff" + std::string(998, '\0'), kRoundTrips},
      {"Type no number reads 0", setting("Type=\"one\" Length=\"4\" Data=\"5\""), "v", zx::S_OK, 0, 4, "", kRoundTrips},
      {"Type beyond 32 bits reads 0, no wrap to 1", setting("Type=\"4294967297\" Data=\"5\""), "v", zx::S_OK, 0, 0, "",
       kRoundTrips},
      {"Length no number reads 0", setting("Type=\"2\" Length=\"x12\" Data=\"AB\""), "v", zx::S_OK, 2, 0, "",
       kRoundTrips},
      {"Length beyond 32 bits reads 0", setting("Type=\"2\" Length=\"99999999999\" Data=\"AB\""), "v", zx::S_OK, 2, 0,
       "", kRoundTrips},
      {"negative Length writes no bytes", setting("Type=\"2\" Length=\"-5\" Data=\"AB\""), "v", zx::S_OK, 2, -5, "",
       kRoundTrips},
      {"integer beyond 32 bits reads 0", setting("Type=\"1\" Data=\"2147483648\""), "v", zx::S_OK, 1, 0, int32Text(0),
       kRoundTrips},
      {"integer with trailing junk reads 0", setting("Type=\"1\" Data=\"12abc\""), "v", zx::S_OK, 1, 0, int32Text(0),
       kRoundTrips},
      {"integer with blanks and sign", setting("Type=\" 1 \" Length=\"+3\" Data=\" -12 \""), "v", zx::S_OK, 1, 3,
       int32Text(-12), kRoundTrips},
      {"text not valid UTF-8 passes as it is", setting("Type=\"3\" Data=\"a\xff\xfe\xc3z\""), "v", zx::S_OK, 3, 0,
       std::string("a\xff\xfe\xc3z\0", 6), kRoundTrips},
      {"ISO-8859-1 file read as UTF-8 and kept in its encoding",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + setting("Type=\"3\" Data=\"caf\xe9\""), "v", zx::S_OK, 3, 0,
       std::string("caf\xc3\xa9\0", 6), kRoundTrips},
      {"100,000 nested sections", nested, "deep", zx::S_OK, 1, 0, int32Text(42), kRoundTrips},
      {"empty file", "", "v", zx::E_FAIL, 0, 0, "", kFreshNoCopy},
      {"not XML", "Name=v Type=1", "v", zx::E_FAIL, 0, 0, "", kFreshKept},
      {"no document element", "<?xml version=\"1.0\"?><!-- only a comment -->", "v", zx::E_FAIL, 0, 0, "", kFreshKept},
      // What pugixml lets through but a conforming reader refuses.
      {"two document elements", "<Root/><Root/>", "v", zx::E_FAIL, 0, 0, "", kFreshKept},
      {"text after the document element", setting("Type=\"1\" Data=\"1\"") + "trailing", "v", zx::E_FAIL, 0, 0, "",
       kFreshKept},
      {"one character after the document element", setting("Type=\"1\" Data=\"1\"") + "x", "v", zx::E_FAIL, 0, 0, "",
       kFreshKept},
      {"one character after a comment after the document element", setting("Type=\"1\" Data=\"1\"") + "<!-- c -->x",
       "v", zx::E_FAIL, 0, 0, "", kFreshKept},
      {"a zero byte after a tag cut short",
       std::string("<Root/\0<Setting Name=\"v\" Type=\"1\" Data=\"1\"/>", 44) + ">", "v", zx::E_FAIL, 0, 0, "",
       kFreshKept},
      {"text before the document element", "junk" + setting("Type=\"1\" Data=\"1\""), "v", zx::E_FAIL, 0, 0, "",
       kFreshKept},
      {"CDATA beside the document element", "<Root/><![CDATA[x]]>", "v", zx::E_FAIL, 0, 0, "", kFreshKept},
      {"a repeated attribute", setting("Type=\"1\" Data=\"1\" Data=\"2\""), "v", zx::E_FAIL, 0, 0, "", kFreshKept},
      {"a repeated attribute deep inside",
       "<Root><Settings Name=\"a\"><Settings Name=\"b\" Name=\"c\"/></Settings></Root>", "v", zx::E_FAIL, 0, 0, "",
       kFreshKept},
      {"a repeated attribute among many", setting("Type=\"1\" Data=\"1\"" + manyAttributes + " x3=\"again\""), "v",
       zx::E_FAIL, 0, 0, "", kFreshKept},
      // ... and what it must still take.
      {"comments, a processing instruction and blanks beside the document element",
       "<!-- before -->\n<?app x?>\n" + setting("Type=\"1\" Data=\"5\"") + "\n<!-- after -->\n", "v", zx::S_OK, 1, 0,
       int32Text(5), kRoundTrips},
      {"many distinct attributes", setting("Type=\"1\" Data=\"6\"" + manyAttributes), "v", zx::S_OK, 1, 0, int32Text(6),
       kRoundTrips},
      {"a folder of that name", "<dir>", "v", zx::E_FAIL, 0, 0, "", kLeftAlone},
  };

  for (size_t r = 0; r < rows.size(); ++r) {
    const Row& row = rows[r];
    SCOPED_TRACE(row.why);
    std::string path = dir_.File("bad" + std::to_string(r) + ".xml");
    // A folder cannot be given as file content, so the row uses this mark and gets a folder under
    // the name instead.
    if (row.file == "<dir>")
      dir_.MakeDir("bad" + std::to_string(r) + ".xml");
    else
      dir_.Write("bad" + std::to_string(r) + ".xml", row.file);
    prompts_.messages.clear();

    // Used on the store as first opened and again on the reopened file, so both must give the same
    // answer. The presets and the '#' filling show what GetValue really wrote.
    auto check = [&](SettingsStorage* store) {
      std::string buffer(row.value.size() + 16, '#');
      int32_t type = -77, length = -77;
      EXPECT_EQ(store->GetValue(row.name.c_str(), &type, &length, buffer.data()), row.hr);
      if (row.hr != zx::S_OK) return;
      EXPECT_EQ(type, row.type);
      EXPECT_EQ(length, row.length);
      EXPECT_EQ(buffer.substr(0, row.value.size()), row.value);
      EXPECT_EQ(buffer[row.value.size()], '#') << "wrote past the value";
    };
    SettingsStorage* store = Open(path);
    ASSERT_NE(store, nullptr);
    check(store);
    int32_t marker = 1;
    store->SetValue("marker", 1, 0, &marker);  // forces a real save at release
    store->Release();

    switch (row.after) {
      case kRoundTrips: {
        EXPECT_TRUE(prompts_.messages.empty());
        SettingsStorage* again = Open(path);
        check(again);
        EXPECT_EQ(again->GetValue("marker", nullptr, nullptr, nullptr), zx::S_OK);
        again->Release();
        // Guards against indentation on the nested row. One character per level would add about
        // 5,000,000,000 before the opening tags alone, the sum of 1 to 100,000, and as many again
        // before the closing ones.
        EXPECT_LT(ReadFile(path).size(), row.file.size() * 2 + 4096) << "the file must not balloon";
        break;
      }
      case kFreshNoCopy:
      case kFreshKept: {
        pugi::xml_document doc;
        EXPECT_TRUE(test::SettingOnDisk(doc, path, "marker"));
        // An empty file leaves no copy, since it holds nothing to keep. The other replaced files
        // must have one, byte for byte.
        EXPECT_EQ(test::FileExists(path + ".broken"), row.after == kFreshKept);
        if (row.after == kFreshKept) {
          EXPECT_EQ(ReadFile(path + ".broken"), row.file);
        }
        break;
      }
      // A folder can be neither read as settings nor replaced by a file. The store works in
      // memory, and its final save is refused with EISDIR as the reason.
      case kLeftAlone: {
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        ASSERT_EQ(prompts_.messages.size(), 1u);
        EXPECT_EQ(prompts_.messages[0].caption, std::strerror(EISDIR));
        break;
      }
    }
  }
}

// In memory the text is UTF-8, and saving turns it back into the encoding the file declares: the
// bytes C3 AF passed to SetValue have to reach the disk as the single byte EF.
TEST_F(SettingsStorageTest, ISO88591FileStaysInItsEncoding) {
  dir_.Write("Zantrix.xml",
             "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Root><Setting Name=\"v\" Type=\"3\" "
             "Data=\"caf\xe9\"/></Root>");
  SettingsStorage* store = Open();
  store->SetValue("w", 3, 0, "na\xc3\xafve");
  store->Release();
  std::string bytes = ReadFile(path_);
  EXPECT_NE(bytes.find("encoding=\"ISO-8859-1\""), std::string::npos);
  EXPECT_NE(bytes.find("caf\xe9"), std::string::npos);
  EXPECT_NE(bytes.find("na\xefve"), std::string::npos);
}

// A character ISO-8859-1 cannot hold would be saved as '?': the file becomes UTF-8 instead,
// and every value, old and new, reads back as it was.
TEST_F(SettingsStorageTest, ISO88591FileTakesACharacterBeyondItAsUtf8) {
  dir_.Write("Zantrix.xml",
             "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Root><Setting Name=\"v\" Type=\"3\" "
             "Data=\"caf\xe9\"/></Root>");
  SettingsStorage* store = Open();
  // The euro sign, E2 82 AC in UTF-8, has no place in ISO-8859-1, and this one value changes the
  // encoding of the whole file.
  store->SetValue("price", 3, 0, "5 \xe2\x82\xac");
  store->Release();
  std::string bytes = ReadFile(path_);
  // The old encoding name has to go together with the old bytes. Left in the declaration, it would
  // make the next start read C3 A9 as two characters.
  EXPECT_EQ(bytes.find("ISO-8859-1"), std::string::npos);
  EXPECT_NE(bytes.find("caf\xc3\xa9"), std::string::npos);
  EXPECT_NE(bytes.find("5 \xe2\x82\xac"), std::string::npos);
  store = Open();
  std::string text;
  ASSERT_EQ(settings::GetText(store, "price", &text), zx::S_OK);
  EXPECT_EQ(text, "5 \xe2\x82\xac");
  ASSERT_EQ(settings::GetText(store, "v", &text), zx::S_OK);
  EXPECT_EQ(text, "caf\xc3\xa9");
  store->Release();
}

TEST_F(SettingsStorageTest, Utf16FileTakesBytesThatAreNoUtf8AsUtf8) {
  // FF FE marks little-endian UTF-16. The loop adds a zero byte after each character, which is all
  // that plain ASCII needs.
  std::string utf16 = "\xff\xfe";
  for (char c : std::string("<Root><Setting Name=\"v\" Type=\"3\" Data=\"x\"/></Root>")) utf16 += {c, '\0'};
  dir_.Write("Zantrix.xml", utf16);
  SettingsStorage* store = Open();
  // These bytes are not valid UTF-8, so they have no UTF-16 form. They come back unchanged only if
  // the file is saved as UTF-8.
  store->SetValue("raw", 3, 0, "a\xff\xfe\xc3z");
  store->Release();
  store = Open();
  std::string text;
  ASSERT_EQ(settings::GetText(store, "raw", &text), zx::S_OK);
  EXPECT_EQ(text, "a\xff\xfe\xc3z");
  ASSERT_EQ(settings::GetText(store, "v", &text), zx::S_OK);
  EXPECT_EQ(text, "x");
  store->Release();
}

// Writes the mark FF FE and then each unit with its low byte first: 0xD83D becomes 3D D8. Units
// are not checked for pairs, which lets the tests below write broken text on purpose.
std::string Utf16Le(const std::u16string& text) {
  std::string out = "\xFF\xFE";
  for (char16_t c : text) out += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  return out;
}

// What the document cannot hold of a file that reads is kept beside it before the first save;
// the saves go on with what could be read, and a later start finds a file that reads whole.
TEST_F(SettingsStorageTest, FileWithTextTheDocumentCannotHoldIsKeptBeforeTheFirstSave) {
  // The first half of a pair without its second, then a second half without its first. Both are
  // dropped in reading, which leaves "AA". The literal is split so that the letter A is not taken
  // as one more hex digit.
  const std::string lone = Utf16Le(
      u"<Root><Setting Name=\"v\" Type=\"3\" Data=\"A\xD800"
      u"A\xDC00\"/>"
      u"<Setting Name=\"keep\" Type=\"3\" Data=\"x\"/></Root>");
  const std::string fine =
      "<Root><Setting Name=\"v\" Type=\"3\" Data=\"%s\"/><Setting Name=\"keep\" Type=\"3\" Data=\"x\"/></Root>";
  auto with = [&](const std::string& v) {
    std::string text = fine;
    return text.replace(text.find("%s"), 2, v);
  };
  // The flag copied says whether reading loses something, in which case the original must be kept.
  // Bytes that are no UTF-8 and a reference beyond ISO-8859-1 survive in memory, so those rows
  // need no copy.
  struct Row {
    const char* what;
    std::string bytes;
    bool copied;
    std::string value;  // "v" as read
  } rows[] = {
      {"UTF-16, surrogates without their pairs", lone, true, "AA"},
      {"UTF-16, a last odd byte",
       Utf16Le(u"<Root><Setting Name=\"v\" Type=\"3\" Data=\"A\"/>"
               u"<Setting Name=\"keep\" Type=\"3\" Data=\"x\"/></Root>") +
           "\n",
       true, "A"},
      {"UTF-16, a pair",
       Utf16Le(u"<Root><Setting Name=\"v\" Type=\"3\" Data=\"\xD83D\xDE00\"/>"
               u"<Setting Name=\"keep\" Type=\"3\" Data=\"x\"/></Root>"),
       false, "\xF0\x9F\x98\x80"},
      {"UTF-8, a zero character after the document element", with("a") + std::string("\0<!-- end -->", 13), true, "a"},
      {"UTF-8, a reference to a zero character", with("a&#0;b"), true, "a"},
      {"UTF-8, bytes that are no UTF-8 (kept as they are)", with("a\xFF"), false, "a\xFF"},
      {"ISO-8859-1, a zero character after the document element",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + with("caf\xE9") + std::string("\0", 1), true, "caf\xC3\xA9"},
      {"ISO-8859-1, a reference to a character beyond it",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + with("&#x20AC;"), false, "\xE2\x82\xAC"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    test::TempDir dir;
    const std::string path = dir.Write("Zantrix.xml", r.bytes);
    SettingsFileCheck check;
    SettingsStorage* peek = nullptr;
    // The read-only open reports through check what a real start would find and writes nothing,
    // not even the copy.
    ASSERT_TRUE(OpenSettingsFileReadOnly(path.c_str(), &peek, util::DefaultXmlDocumentFactory(), &check));
    peek->Release();
    EXPECT_EQ(check.state, r.copied ? SettingsFileState::kUnkeptText : SettingsFileState::kFound) << check.detail;
    EXPECT_FALSE(test::FileExists(path + ".broken")) << "a look writes nothing";

    SettingsStorage* store = Open(path);
    ASSERT_TRUE(store);
    // Unlike a file that does not parse, this one is not replaced at the open: only the copy is
    // made, and the file changes with the first save.
    EXPECT_EQ(ReadFile(path), r.bytes) << "nothing saved yet";
    EXPECT_EQ(test::FileExists(path + ".broken"), r.copied);
    // Reading a file that does not exist gives empty text here, which is what the rows without a
    // copy compare with.
    EXPECT_EQ(ReadFile(path + ".broken"), r.copied ? r.bytes : "");
    std::string text;
    EXPECT_EQ(GetText(store, "v", &text), zx::S_OK);
    EXPECT_EQ(text, r.value);
    // Two saves: a section's at once, the store's at its end.
    SettingsStorage* section = nullptr;
    ASSERT_EQ(store->CreateSection("s", &section), zx::S_OK);
    section->SetValue("w", 3, 0, "new");
    section->Release();
    store->Release();
    EXPECT_TRUE(prompts_.messages.empty());

    // The saved file reads whole, with every value; a start on it keeps no second copy.
    ASSERT_TRUE(OpenSettingsFileReadOnly(path.c_str(), &peek, util::DefaultXmlDocumentFactory(), &check));
    // The first save has written out what could be read, so nothing is lost in reading any more
    // and the state no longer asks for a copy.
    EXPECT_EQ(check.state, SettingsFileState::kFound) << check.detail;
    peek->Release();
    store = Open(path);
    ASSERT_TRUE(store);
    // "w" was set in the section "s" and is still found from the file store, whose lookup goes
    // through all the sections.
    for (auto [name, value] : {std::pair<const char*, std::string>{"v", r.value}, {"keep", "x"}, {"w", "new"}}) {
      text.clear();
      EXPECT_EQ(GetText(store, name, &text), zx::S_OK) << name;
      EXPECT_EQ(text, value) << name;
    }
    store->Release();
    // A second copy would mean that one of the two saves, or the start after them, had taken the
    // file for a damaged one again.
    EXPECT_FALSE(test::FileExists(path + ".broken.1"));
    EXPECT_EQ(ReadFile(path + ".broken"), r.copied ? r.bytes : "");
  }
}

// pugixml drops comments unless it is told to keep them, so this fails if the file is ever parsed
// with the default options.
TEST_F(SettingsStorageTest, CommentsOfAHandEditedFileSurviveASave) {
  dir_.Write("Zantrix.xml", "<Root><!-- keep me --><Setting Name=\"v\" Type=\"1\" Data=\"1\"/></Root>");
  SettingsStorage* store = Open();
  int32_t v = 2;
  store->SetValue("v", 1, 0, &v);
  store->Release();
  EXPECT_NE(ReadFile(path_).find("<!-- keep me -->"), std::string::npos);
}

// SetValue answers E_NOTIMPL here just as it does when it stores a value. Only the GetValue that
// follows shows that a null value pointer for an integer created no setting.
TEST_F(SettingsStorageTest, NullArgumentsAreRefused) {
  SettingsStorage* store = Open();
  EXPECT_EQ(store->SetValue(nullptr, 1, 0, nullptr), zx::E_NOTIMPL);
  EXPECT_EQ(store->SetValue("x", 1, 0, nullptr), zx::E_NOTIMPL);
  EXPECT_EQ(store->GetValue("x", nullptr, nullptr, nullptr), zx::E_FAIL) << "nothing was written";
  EXPECT_EQ(store->CreateSection("s", nullptr), zx::E_FAIL);
  EXPECT_EQ(store->OpenSection("s", nullptr), zx::E_FAIL) << "CreateSection without out made nothing";
  EXPECT_EQ(store->QueryInterface(nullptr, nullptr), zx::E_NOINTERFACE);
  store->Release();
  EXPECT_FALSE(OpenSettingsFile(nullptr, &store, util::DefaultXmlDocumentFactory(), nullptr));
}

}  // namespace
}  // namespace zantrix::settings
