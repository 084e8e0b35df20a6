/*
 * Checks how the program reads its model and log settings from "Zantrix.xml" in the current
 * directory, which defaults fill the gaps, and what goes back to the file at exit. The fixture
 * moves into a temporary folder, so the bare file name resolves there, and each test opens the
 * storage, reads it, and then either releases it or hands it to the save, which nulls the pointer.
 * SettingOnDisk parses the file afresh with pugixml, so the expectations rest on the disk and not
 * on the program's own reader. Later tests take the same path through a whole MainDialog and
 * through the driver run as a separate process.
 */
#include "app/program_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <pugixml.hpp>

#include <QWidget>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/main_dialog.h"
#include "extensions/extension_registry.h"
#include "logging/log_state.h"
#include "settings/settings_store.h"
#include "support/scripted_prompts.h"
#include "support/temp_dir.h"
#include "ui/qt_prompts.h"
#include "zantrix/settings_storage.h"

namespace zantrix::app {
namespace {

using namespace zantrix::settings;

using test::FileExists;
using test::ReadFile;

// Hands out no document, which drives OpenProgramSettings into the branch that tells the user and
// returns null.
class NoXmlFactory final : public util::XmlDocumentFactory {
 public:
  std::unique_ptr<pugi::xml_document> Create() const override { return nullptr; }
};

// False for a missing path as well as for a plain file, so a negative check also covers "nothing
// was made there".
bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The attributes of the first "Setting" called name in a settings file, as
// "Type|Length|Data"; empty when there is none.
std::string SettingOnDisk(const std::string& file, const std::string& name) {
  // A missing or broken file gives "<unparsable>" and not "", so a test that expects "" also
  // proves that the file exists and parses.
  pugi::xml_document doc;
  if (!doc.load_file(file.c_str())) return "<unparsable>";
  // The XPath finds the element at any depth but compares the name exactly, case included. The
  // name is pasted between apostrophes, so it must not contain one.
  pugi::xml_node n = doc.select_node(("//Setting[@Name='" + name + "']").c_str()).node();
  if (!n) return "";
  // pugixml gives an empty text for an attribute that is not there: Type "3" and Data "a" without
  // a Length come out as "3||a", which differs from "3|0|a".
  return std::string(n.attribute("Type").value()) + "|" + n.attribute("Length").value() + "|" +
         n.attribute("Data").value();
}

// Runs with the test's own folder as the current directory, where "Zantrix.xml" lies.
class ProgramSettingsTest : public ::testing::Test {
 protected:
  // The current directory belongs to the whole process, so the old one is kept and TearDown goes
  // back to it. That happens before dir_ is destroyed, and later tests do not start in a deleted
  // folder.
  void SetUp() override {
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    previous_ = previous;
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(chdir(previous_.c_str()), 0); }

  // Opens the file in the current directory with no owner window for messages. The caller must
  // release the storage or pass it to SaveProgramSettings. The check is an EXPECT because ASSERT
  // can only stand in a function that returns void, so a failed open still returns null.
  zx::SettingsStorage* Open() {
    zx::SettingsStorage* s = OpenProgramSettings(util::DefaultXmlDocumentFactory(), &prompts_, nullptr);
    EXPECT_NE(s, nullptr);
    return s;
  }

  // Must stay ahead of file_, whose initialiser calls dir_.File: members are built in the order
  // they are declared.
  test::TempDir dir_;
  test::ScriptedPrompts prompts_;
  std::string file_ = dir_.File("Zantrix.xml");
  std::string previous_;
};

TEST_F(ProgramSettingsTest, ModelSettingsDefaultsAndWhatTheFileHolds) {
  // Starts from wrong values in all three variables, so the defaults checked below can only come
  // from PrepareModelSettings.
  char modelFile[kSettingTextSize] = "junk";
  int32_t api = -1;
  bool ready = true;
  PrepareModelSettings(modelFile, api, ready);
  EXPECT_STREQ(modelFile, "ModelsNew.xml");
  EXPECT_EQ(api, 5);
  EXPECT_FALSE(ready);

  // Missing settings keep their defaults.
  zx::SettingsStorage* settings = Open();
  ReadModelSettings(settings, modelFile, api);
  EXPECT_STREQ(modelFile, "ModelsNew.xml");
  EXPECT_EQ(api, 5);
  settings->Release();

  // A text longer than its buffer is cut to it.
  dir_.Write("Zantrix.xml", "<Root><Setting Name=\"modeldatafilename\" Type=\"3\" Data=\"" + std::string(1000, 'm') +
                                "\"/><Setting Name=\"APIVERSION\" Type=\"1\" Data=\"4\"/></Root>");
  settings = Open();
  // The file spells one name all in lower case and the other all in upper case, unlike
  // "ModelDataFileName" and "APIVersion" further down, so the read has to find a setting whatever
  // its case.
  ReadModelSettings(settings, modelFile, api);
  // The last place of the buffer goes to the terminating zero, so one character less than
  // kSettingTextSize is left of the 1000.
  EXPECT_EQ(std::string(modelFile), std::string(kSettingTextSize - 1, 'm'));
  EXPECT_EQ(api, 4);
  settings->Release();
}

TEST_F(ProgramSettingsTest, NoXmlDocumentTellsTheUserAndOpensNothing) {
  NoXmlFactory noXml;
  QWidget owner;
  EXPECT_EQ(OpenProgramSettings(noXml, &prompts_, &owner), nullptr);
  ASSERT_EQ(prompts_.messages.size(), 1u);
  const test::AskedMessage& m = prompts_.messages[0];
  EXPECT_EQ(m.owner, ui::PromptOwnerOf(&owner));
  EXPECT_EQ(m.text,
            "MSXML is not installed! \nAutomatic model identification and Load/Save Setting features will be "
            "disabled!!!\nPlease Install MSXML3 or Higher");
  EXPECT_EQ(m.caption, "Zantrix");
  EXPECT_EQ(m.style, platform::kMbOk);
  EXPECT_FALSE(FileExists(file_));

  // Without an open file the log state stays empty and 0, and nothing is written.
  logging::LogState state;
  ReadLogSettings(nullptr, state, dir_.File("logs"));
  EXPECT_EQ(state.Folder(), "");
  EXPECT_EQ(state.enable, 0);
  EXPECT_EQ(state.level, 0);
  // The save sets the pointer it is given to null, so it takes a variable here and not a plain
  // nullptr.
  zx::SettingsStorage* none = nullptr;
  SaveProgramSettings(none, state, dir_.File("logs"));
  EXPECT_FALSE(FileExists(file_));
  EXPECT_FALSE(IsFolder(dir_.File("logs")));
}

TEST_F(ProgramSettingsTest, LogSettingsDefaultsFileValuesAndTheFolder) {
  logging::LogState state;
  zx::SettingsStorage* settings = Open();
  ReadLogSettings(settings, state, dir_.File("Zantrix_Log"));
  EXPECT_EQ(state.Folder(), dir_.File("Zantrix_Log"));
  EXPECT_EQ(state.enable, 1);
  EXPECT_EQ(state.level, 7);
  EXPECT_TRUE(IsFolder(dir_.File("Zantrix_Log")));
  settings->Release();
  // Getting "" and not "<unparsable>" also shows that a readable file is there by now, although it
  // holds no log setting yet.
  EXPECT_EQ(SettingOnDisk(file_, "LogFolder"), "") << "defaults are not written at start";

  dir_.Write("Zantrix.xml", "<Root><Setting Name=\"LogFolder\" Type=\"3\" Data=\"" + dir_.File("a/b") +
                                "\"/><Setting Name=\"LogEnable\" Type=\"1\" Data=\"0\"/>"
                                "<Setting Name=\"LogLevel\" Type=\"1\" Data=\"2\"/></Root>");
  settings = Open();
  ReadLogSettings(settings, state, dir_.File("unused"));
  // The state keeps the folder although it could not be made: its parent "a" does not exist, and
  // no missing parents are created.
  EXPECT_EQ(state.Folder(), dir_.File("a/b"));
  EXPECT_EQ(state.enable, 0);
  EXPECT_EQ(state.level, 2);
  EXPECT_FALSE(IsFolder(dir_.File("a"))) << "one level only";
  EXPECT_FALSE(IsFolder(dir_.File("unused")));
  settings->Release();
}

TEST_F(ProgramSettingsTest, AValueOfAnotherTypeStaysInsideItsBuffer) {
  // A byte block longer than the folder buffer, and a long text where an integer belongs.
  dir_.Write("Zantrix.xml", "<Root><Setting Name=\"LogFolder\" Type=\"2\" Length=\"300\" Data=\"" +
                                std::string(600, '4') + "\"/><Setting Name=\"LogLevel\" Type=\"3\" Data=\"" +
                                std::string(500, 'x') + "\"/></Root>");
  logging::LogState state;
  zx::SettingsStorage* settings = Open();
  // Two hex digits make one byte, so the 600 digits in the file are the 300 bytes its Length
  // names.
  ReadLogSettings(settings, state, dir_.File("Zantrix_Log"));
  EXPECT_EQ(state.Folder(), dir_.File("Zantrix_Log")) << "300 bytes do not fit: the default stands in";
  // The text is cut to the four bytes of the integer: 'x' is 0x78, so the bytes are 78 78 78 00,
  // which read as a little-endian number give 0x00787878.
  EXPECT_EQ(state.level, 0x00787878) << "three characters and the terminating zero";
  settings->Release();
}

// A folder the program could not use as it stands is neither cut nor written back: the
// default stands in for it during the run, and the file keeps what the user wrote.
TEST_F(ProgramSettingsTest, ALogFolderThatDoesNotFitStaysAsTheUserWroteIt) {
  // The two sides of the limit: this one fills the buffer exactly, with its terminating zero, and
  // the next is a single character longer.
  const std::string fits(kSettingTextSize - 1, 'f');
  const std::string tooLong(kSettingTextSize, 'l');
  const std::string farTooLong(1000, 'L');
  struct Row {
    const char* why;
    std::string setting;  // the "LogFolder" element in the file
    const char* chosen;   // a folder set during the run; null: none
    std::string folder;   // the log state's folder after reading; "<default>" the default
    std::string onDisk;   // "Type|Length|Data" after the exit
  };
  // Carries a Length of "0" as the program writes it for a text, so an untouched element and a
  // rewritten one both read "3|0|...".
  auto text = [](const std::string& value) {
    return "<Setting Name=\"LogFolder\" Type=\"3\" Length=\"0\" Data=\"" + value + "\"/>";
  };
  // Rows two and four start from the same 260 characters. In row two nothing is chosen, so the
  // default serves the run and the file keeps its text; in row four SetFolder replaces the
  // default, and only then is the text in the file overwritten.
  const std::vector<Row> rows = {
      {"259 characters fit and go back as they were", text(fits), nullptr, fits, "3|0|" + fits},
      {"260 characters do not fit", text(tooLong), nullptr, "<default>", "3|0|" + tooLong},
      {"1000 characters do not fit", text(farTooLong), nullptr, "<default>", "3|0|" + farTooLong},
      {"a folder chosen during the run is written", text(tooLong), "/var/log/chosen", "<default>",
       "3|0|/var/log/chosen"},
      {"a byte block of 300 characters does not fit either",
       "<Setting Name=\"LogFolder\" Type=\"2\" Length=\"300\" Data=\"" + std::string(600, '4') + "\"/>", nullptr,
       "<default>", "2|300|" + std::string(600, '4')},
  };
  const std::string defaultFolder = dir_.File("Zantrix_Log");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    dir_.Write("Zantrix.xml", "<Root>" + row.setting + "</Root>");
    logging::LogState state;
    zx::SettingsStorage* settings = Open();
    ReadLogSettings(settings, state, defaultFolder);
    // The default lies in the temporary folder and is known only at run time, so the rows name it
    // by a marker.
    EXPECT_EQ(state.Folder(), row.folder == "<default>" ? defaultFolder : row.folder);
    if (row.chosen) {
      ASSERT_TRUE(state.SetFolder(row.chosen));
    }
    // Needs the same default folder that the read was given. It also ends the use of the storage,
    // so no Release follows.
    SaveProgramSettings(settings, state, defaultFolder);
    EXPECT_EQ(SettingOnDisk(file_, "LogFolder"), row.onDisk);
    EXPECT_EQ(SettingOnDisk(file_, "LogLevel"), "1|0|7") << "the other two are written all the same";
  }
}

TEST(DefaultLogFolderTest, LiesInTheHomeFolder) {
  EXPECT_EQ(DefaultLogFolder("/home/op"), "/home/op/Zantrix_Log");
  EXPECT_EQ(DefaultLogFolder("/home/op/"), "/home/op/Zantrix_Log") << "no second separator";
  EXPECT_EQ(DefaultLogFolder("/"), "/Zantrix_Log");
  EXPECT_EQ(DefaultLogFolder(""), "Zantrix_Log") << "no home: the current directory";
}

TEST_F(ProgramSettingsTest, ExitWritesTheThreeLogSettingsAndNothingElse) {
  logging::LogState state;
  state.SetFolder("/var/log/zantrix");
  state.enable = 0;
  state.level = 5;
  zx::SettingsStorage* settings = Open();
  // Nothing was read before this save, so the three values on disk can only come from the state
  // filled above.
  SaveProgramSettings(settings, state, dir_.File("Zantrix_Log"));
  EXPECT_EQ(settings, nullptr);
  EXPECT_EQ(SettingOnDisk(file_, "LogFolder"), "3|0|/var/log/zantrix");
  EXPECT_EQ(SettingOnDisk(file_, "LogEnable"), "1|0|0");
  EXPECT_EQ(SettingOnDisk(file_, "LogLevel"), "1|0|5");
  EXPECT_EQ(SettingOnDisk(file_, "ModelDataFileName"), "");
  EXPECT_EQ(SettingOnDisk(file_, "APIVersion"), "");
}

TEST_F(ProgramSettingsTest, MainWindowWithoutXmlShowsTheMessageOwnedByIt) {
  NoXmlFactory noXml;
  AppEnvironment environment;
  environment.executableFolder = dir_.MakeDir("exe") + "/";
  environment.prompts = &prompts_;
  // The environment holds plain pointers to the factory and the prompts, so both must outlive the
  // dialog.
  environment.xml = &noXml;
  extensions::ExtensionRegistry registry(environment.executableFolder);
  MainDialog dialog(environment, registry);
  ASSERT_TRUE(dialog.Create());
  dialog.Initialise();
  EXPECT_EQ(dialog.settings(), nullptr);
  // The start may put up other messages too, such as one about a missing model file, so the
  // expected one is searched for by its first words instead of by its place.
  bool asked = false;
  for (const test::AskedMessage& m : prompts_.messages)
    if (m.text.rfind("MSXML is not installed! ", 0) == 0) {
      asked = true;
      EXPECT_EQ(m.owner, ui::PromptOwnerOf(&dialog));
      EXPECT_EQ(m.caption, "Zantrix");
    }
  EXPECT_TRUE(asked);
  dialog.Destroy();
  EXPECT_FALSE(FileExists(file_));
}

// The default log folder comes from the environment's home folder, not from $HOME.
TEST_F(ProgramSettingsTest, MainWindowTakesTheHomeFolderFromItsEnvironment) {
  AppEnvironment environment;
  environment.executableFolder = dir_.MakeDir("exe") + "/";
  environment.prompts = &prompts_;
  environment.homeFolder = dir_.MakeDir("home");
  extensions::ExtensionRegistry registry(environment.executableFolder);
  MainDialog dialog(environment, registry);
  ASSERT_TRUE(dialog.Create());
  dialog.Initialise();
  // The main window fills the one log state of the process, so this has to be read after
  // Initialise.
  EXPECT_EQ(logging::TheLogState().Folder(), environment.homeFolder + "/Zantrix_Log");
  EXPECT_TRUE(IsFolder(environment.homeFolder + "/Zantrix_Log"));
  // Has to come before the look at the file: the log settings are written when the window ends,
  // not when it starts.
  dialog.Destroy();
  EXPECT_EQ(SettingOnDisk(file_, "LogFolder"), "3|0|" + environment.homeFolder + "/Zantrix_Log");
}

// The whole program, started twice as a real process in a folder of its own.
class ProgramSettingsRunTest : public ::testing::Test {
 protected:
  // Runs the program to its end with dir as current directory and home as $HOME.
  std::string Run(const std::string& dir) {
    // The && keeps the driver from running in the wrong folder when cd fails, and HOME is set for
    // the driver alone. The offscreen platform lets Qt run without a display.
    std::string command = "cd '" + dir + "' && HOME='" + home_ + "' QT_QPA_PLATFORM=offscreen '" +
                          std::string(ZX_TEST_BIN_DIR) + "/zantrix_app_driver' --exe-folder '" + exe_ +
                          "' --lock-folder '" + lock_ + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "popen failed";
    std::string out;
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
    // pclose waits for the shell and returns its wait status, which is 0 only if both the cd and
    // the driver succeeded.
    EXPECT_EQ(pclose(pipe), 0) << out;
    return out;
  }

  test::TempDir dir_;
  std::string home_ = dir_.MakeDir("home");
  std::string exe_ = dir_.MakeDir("exe");
  // A lock folder of its own keeps a copy of the program running elsewhere from making this start
  // ask whether to run anyway.
  std::string lock_ = dir_.MakeDir("lock");
};

TEST_F(ProgramSettingsRunTest, SettingsSurviveTwoStartsInTheirOwnFolder) {
  std::string first = dir_.MakeDir("first");
  std::string file = first + "/Zantrix.xml";

  // A missing file is created and holds the three log settings after the first run.
  std::string out = Run(first);
  EXPECT_NE(out.find("exit"), std::string::npos) << out;
  EXPECT_EQ(out.find("MSXML"), std::string::npos) << out;
  EXPECT_EQ(SettingOnDisk(file, "LogFolder"), "3|0|" + home_ + "/Zantrix_Log");
  EXPECT_EQ(SettingOnDisk(file, "LogEnable"), "1|0|1");
  EXPECT_EQ(SettingOnDisk(file, "LogLevel"), "1|0|7");
  EXPECT_EQ(SettingOnDisk(file, "ModelDataFileName"), "");
  EXPECT_EQ(SettingOnDisk(file, "APIVersion"), "");
  EXPECT_TRUE(IsFolder(home_ + "/Zantrix_Log"));

  // What the user changed survives the second run; the model settings are read, never written.
  std::string logs = dir_.File("logs2");
  dir_.Write("first/Zantrix.xml",
             "<Root>\n  <Setting Name=\"LogFolder\" Type=\"3\" Length=\"0\" Data=\"" + logs +
                 "\"/>\n  <Setting Name=\"LogLevel\" Type=\"1\" Length=\"0\" Data=\"3\"/>\n"
                 "  <Setting Name=\"ModelDataFileName\" Type=\"3\" Length=\"0\" Data=\"Other.xml\"/>\n</Root>\n");
  Run(first);
  EXPECT_EQ(SettingOnDisk(file, "LogFolder"), "3|0|" + logs);
  EXPECT_EQ(SettingOnDisk(file, "LogLevel"), "1|0|3");
  EXPECT_EQ(SettingOnDisk(file, "LogEnable"), "1|0|1") << "the missing one gets its default";
  EXPECT_EQ(SettingOnDisk(file, "ModelDataFileName"), "3|0|Other.xml");
  EXPECT_EQ(SettingOnDisk(file, "APIVersion"), "");
  EXPECT_TRUE(IsFolder(logs));

  // Another current directory uses its own file.
  std::string before = ReadFile(file);
  std::string second = dir_.MakeDir("second");
  Run(second);
  EXPECT_EQ(ReadFile(file), before);
  // Level 7 is the default, while the first folder's file says 3, so nothing was carried over from
  // one folder to the other.
  EXPECT_EQ(SettingOnDisk(second + "/Zantrix.xml", "LogLevel"), "1|0|7");
}

}  // namespace
}  // namespace zantrix::app
