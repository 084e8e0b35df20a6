// The model half of the main window's stage 6 and its destroy stage 7, on a whole
// initialisation with a sysfs tree and a model file of the test's own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/main_dialog.h"
#include "extensions/extension_registry.h"
#include "hwid/model_database.h"
#include "hwid/sysfs_tree.h"
#include "support/scripted_prompts.h"
#include "support/temp_dir.h"

namespace zantrix::app {
namespace {

// Matches the card that the fixture puts into the sysfs tree: vendor 1131, device 7160, and
// 22220001 made of its values 0x2222 and 0x0001. The category names a different card manager for
// each API version, so the name found tells which version was used: Cap.dll for 5, Cap9.dll for 9.
constexpr const char* kModelFile = R"(<ModelData>
  <Chips><Chip VendorID="1131"><Dev ID="7160"/></Chip></Chips>
  <Models><Model Name="Alpha" Category="Capture"><Chips><V SubSystemID="22220001"/></Chips></Model></Models>
  <Categorys><Category Name="Capture"><API Ver="5"><DefaultCardManager Name="Cap.dll"/></API>
    <API Ver="9"><DefaultCardManager Name="Cap9.dll"/></API></Category></Categorys>
</ModelData>)";

// Documents for the settings file, then none: only the model file cannot be created.
class SettingsOnlyXml : public util::XmlDocumentFactory {
 public:
  std::unique_ptr<pugi::xml_document> Create() const override {
    // The counter is 0 on the first call only, so that call gets a document and later ones get
    // null. This relies on the settings file asking before the model file does.
    return created_++ == 0 ? std::make_unique<pugi::xml_document>() : nullptr;
  }

 private:
  // Mutable because Create is const and still has to count.
  mutable int created_ = 0;
};

// Fails from the first request on, so even the settings file gets no document.
class NoXml : public util::XmlDocumentFactory {
 public:
  std::unique_ptr<pugi::xml_document> Create() const override { return nullptr; }
};

class MainWindowModels : public ::testing::Test {
 protected:
  // The environment only points to the prompts, so the fixture has to outlive any dialog built
  // from it.
  MainWindowModels() : registry_(dir_.path() + "/") {
    environment_.executableFolder = dir_.path() + "/";
    environment_.prompts = &prompts_;
    environment_.sysfsRoot = tree_.root();
    tree_.Add({"0000:01:00.0", 0x1131, 0x7160, 0x0001, 0x2222, 1, "zxcap"});
  }

  std::vector<std::string> Captions() const {
    std::vector<std::string> captions;
    for (const auto& m : prompts_.messages) captions.push_back(m.caption + ": " + m.text);
    return captions;
  }

  test::TempDir dir_;
  // Kept apart from the executable folder: model and settings files are written here only, so a
  // load that works shows they were looked for in the current directory.
  test::TempDir work_;
  // The settings file lies in the current directory and the default log folder in $HOME.
  test::ScopedWorkingFolder workFolder_{work_.path()};
  test::SysfsTree tree_{dir_.path() + "/sys"};
  test::ScriptedPrompts prompts_;
  AppEnvironment environment_;
  extensions::ExtensionRegistry registry_;
};

TEST_F(MainWindowModels, DefaultModelFileIsLoadedAndTheHardwareIdentified) {
  work_.Write("ModelsNew.xml", kModelFile);
  MainDialog dialog(environment_, registry_);
  dialog.Initialise();
  ASSERT_NE(dialog.modelDatabase(), nullptr);
  EXPECT_TRUE(dialog.modelsReady());
  ASSERT_EQ(dialog.modelDatabase()->modelTable().size(), 1u);
  EXPECT_NE(dialog.modelDatabase()->modelTable().Find("Alpha"), nullptr);
  const hwid::CardManagerEntry* entry = dialog.modelDatabase()->cardManagerTable().Find("Capture");
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(entry->Name, "Cap.dll") << "APIVersion 5 by default";
  // The entry above comes from the database, so it is not used after this call.
  dialog.Destroy();
  EXPECT_EQ(dialog.modelDatabase(), nullptr) << "deleted at destroy stage 7";
}

TEST_F(MainWindowModels, SettingsNameTheFileAndTheVersion) {
  work_.Write("other.xml", kModelFile);
  // Overrides both defaults. No ModelsNew.xml is written, so falling back to the default name
  // would load nothing, and falling back to version 5 would give Cap.dll.
  work_.Write("Zantrix.xml",
              "<?xml version=\"1.0\"?>\n<Root><Setting Name=\"ModelDataFileName\" Type=\"3\" Length=\"0\" "
              "Data=\"other.xml\"/><Setting Name=\"APIVersion\" Type=\"1\" Length=\"0\" Data=\"9\"/></Root>");
  MainDialog dialog(environment_, registry_);
  dialog.Initialise();
  ASSERT_NE(dialog.modelDatabase(), nullptr);
  const hwid::CardManagerEntry* entry = dialog.modelDatabase()->cardManagerTable().Find("Capture");
  // GTEST_FAIL returns from the test, so a missing entry is reported with the file's text and
  // never dereferenced below.
  if (!dialog.modelsReady() || !entry) {
    GTEST_FAIL() << "the settings file was not read as expected: " << test::ReadFile(work_.File("Zantrix.xml"));
  }
  EXPECT_STREQ(entry->Name, "Cap9.dll");
}

TEST_F(MainWindowModels, ModelFileThatDoesNotLoadLeavesAnEmptyDatabase) {
  MainDialog dialog(environment_, registry_);
  dialog.Initialise();
  ASSERT_NE(dialog.modelDatabase(), nullptr) << "created, though loading failed";
  EXPECT_FALSE(dialog.modelsReady());
  EXPECT_TRUE(dialog.modelDatabase()->modelTable().empty());
  EXPECT_TRUE(dialog.modelDatabase()->cardManagerTable().empty());
  // A missing model file is not a failure to create a document, so this message must not appear.
  for (const std::string& c : Captions()) EXPECT_EQ(c.find("Can't Create XML DOM Object"), std::string::npos) << c;
}

TEST_F(MainWindowModels, ModelDocumentThatCannotBeCreatedIsReported) {
  work_.Write("ModelsNew.xml", kModelFile);
  // Declared before the dialog so that it outlives it; the environment holds just a pointer.
  SettingsOnlyXml xml;
  environment_.xml = &xml;
  MainDialog dialog(environment_, registry_);
  dialog.Initialise();
  EXPECT_FALSE(dialog.modelsReady());
  ASSERT_NE(dialog.modelDatabase(), nullptr);
  // Then the device pages' stage says that automatic load is off.
  ASSERT_EQ(prompts_.messages.size(), 2u) << ::testing::PrintToString(Captions());
  EXPECT_EQ(prompts_.messages[1].caption, "Warning");
  // The first message comes from the model stage and has no owner window.
  EXPECT_EQ(prompts_.messages[0].owner, nullptr);
  EXPECT_EQ(prompts_.messages[0].caption, "Error");
  EXPECT_EQ(prompts_.messages[0].text, "Can't Create XML DOM Object\n Install MSXML 3.0 or higher");
}

TEST_F(MainWindowModels, WithoutASettingsFileNoDatabaseIsMade) {
  work_.Write("ModelsNew.xml", kModelFile);
  NoXml xml;
  environment_.xml = &xml;
  MainDialog dialog(environment_, registry_);
  dialog.Initialise();
  // Unlike a model file that fails to load, which leaves an empty database, a settings file
  // without a document means none is made at all, although a good model file is present.
  EXPECT_EQ(dialog.modelDatabase(), nullptr);
  EXPECT_FALSE(dialog.modelsReady());
  for (const std::string& c : Captions()) EXPECT_EQ(c.find("Can't Create XML DOM Object"), std::string::npos) << c;
}

}  // namespace
}  // namespace zantrix::app
