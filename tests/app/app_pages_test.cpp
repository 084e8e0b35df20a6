// The real program in a process of its own, with fixture extensions beside it: the pages,
// tabs and tool bar it shows, read from outside.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "hwid/sysfs_tree.h"
#include "program_version.h"
#include "support/temp_dir.h"

namespace {

const std::string kDriver = std::string(ZX_TEST_BIN_DIR) + "/zantrix_app_driver";

std::string RunDriver(const std::string& work, const std::string& args) {
  std::string command = "cd " + work + " && HOME=" + work + " " + kDriver + " " + args + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "popen failed";
  std::string out;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  pclose(pipe);
  return out;
}

TEST(AppPages, BuiltInCardManagersGetPagesTabsAndTheMainToolBar) {
  zantrix::test::TempDir dir;
  const std::string exe = dir.MakeDir("exe"), lock = dir.MakeDir("lock");
  const std::string fixtures = ZX_FIXTURE_DIR;
  ASSERT_TRUE(zantrix::test::CopyFile(fixtures + "/FixCardA.dll", exe + "/CardManagers/MgrKolbe.dll"));
  ASSERT_TRUE(zantrix::test::CopyFile(fixtures + "/FixCardB.dll", exe + "/CardManagers/MgrKolbeQC.dll"));
  ASSERT_TRUE(zantrix::test::CopyFile(fixtures + "/FixFilter.dll", exe + "/Filters/FixFilter.dll"));
  ASSERT_TRUE(zantrix::test::CopyFile(fixtures + "/FixPlugIn.dll", exe + "/Plug-Ins/FixPlugIn.dll"));
  std::string out = RunDriver(dir.path(), "--exe-folder " + exe + " --lock-folder " + lock);

  const char* expected[] = {
      "asked: Warning|0|Can't Create(Load) appropriate XML Object.\nAutomatic Load is disabled",
      "window: Zantrix " ZX_PROGRAM_VERSION_IN_TITLE "  CardMgrA [2, 1, 0, 7] CardMgrB [3, 0, 0, 1]\n",
      "tab 0: Home\ntab 1: CardMgrA\ntab 2: CardMgrB\n",
      "page 0: home tree=over hidden=0\npage 1: device tree=over hidden=1\npage 2: device tree=over hidden=1\n",
      // Built-in pages come after the home tree's entries: none below "LogOptions".
      "home item: Dlls 0,0,0,0\nhome item: Models 1,0,0,0\nhome item: LogOptions 2,0,0,0\nshown: 3000\n",
      "toolbar 3000: 2746 1002 1004 1006 0\n",
      "exit\n",
  };
  for (const char* line : expected) EXPECT_NE(out.find(line), std::string::npos) << line << "\n--- got:\n" << out;
  EXPECT_EQ(out.find("page 3"), std::string::npos) << out;
}

// A whole start with a model file and a fake PCI tree: two model-selected pages (the second
// with a card manager, two filters and one plug-in), the home tree's data bytes and both lists.
TEST(AppPages, TheHomeTabListsComponentsModelsAndEachSelectedPage) {
  zantrix::test::TempDir dir;
  const std::string exe = dir.MakeDir("exe"), lock = dir.MakeDir("lock");
  const std::string fixtures = ZX_FIXTURE_DIR;
  // Name order is load order: a card manager without a version between two with one.
  ASSERT_TRUE(zantrix::test::CopyFile(fixtures + "/FixCardB.dll", exe + "/CardManagers/MgrA.dll"));
  ASSERT_TRUE(zantrix::test::CopyFile(fixtures + "/FixCardPlain.dll", exe + "/CardManagers/MgrB.dll"));
  ASSERT_TRUE(zantrix::test::CopyFile(fixtures + "/FixCardA.dll", exe + "/CardManagers/MgrC.dll"));
  ASSERT_TRUE(zantrix::test::CopyFile(fixtures + "/FixFilter.dll", exe + "/Filters/FixFilter.dll"));
  ASSERT_TRUE(zantrix::test::CopyFile(fixtures + "/FixFilterB.dll", exe + "/Filters/FixFilterB.dll"));
  ASSERT_TRUE(zantrix::test::CopyFile(fixtures + "/FixPlugIn.dll", exe + "/Plug-Ins/FixPlugIn.dll"));
  // Capture: MgrB.dll (no media, no filters); Tuner: MgrC.dll. Two boards of Alpha, one of Beta.
  dir.Write("ModelsNew.xml", R"(<ModelData>
  <Chips><Chip VendorID="1131"><Dev ID="7160"/></Chip></Chips>
  <Models>
    <Model Name="Beta" Category="Tuner" DefModelID="20" CapAudioModelID="2"><Chips><V SubSystemID="33330001"/></Chips></Model>
    <Model Name="Alpha" Category="Capture" DefModelID="01F8" CapAudioModelID="1"><Chips><V SubSystemID="22220001"/></Chips></Model>
  </Models>
  <Categorys>
    <Category Name="Tuner"><API Ver="5"><DefaultCardManager Name="MgrC.dll"/></API></Category>
    <Category Name="Capture"><API Ver="5"><DefaultCardManager Name="MgrB.dll"/></API></Category>
  </Categorys>
</ModelData>)");
  zantrix::test::SysfsTree tree(dir.path() + "/sys");
  tree.Add({"0000:01:00.0", 0x1131, 0x7160, 0x0001, 0x2222, 1, "zxcap"});
  tree.Add({"0000:02:00.0", 0x1131, 0x7160, 0x0001, 0x2222, 1, "zxcap"});
  tree.Add({"0000:03:00.0", 0x1131, 0x7160, 0x0001, 0x3333, 1, "zxcap"});
  std::string out =
      RunDriver(dir.path(), "--exe-folder " + exe + " --lock-folder " + lock + " --sysfs-root " + tree.root());

  const char* expected[] = {
      "tab 0: Home\ntab 1: CardMgrPlain\ntab 2: CardMgrA\n",
      "page 0: home tree=over hidden=0\n",
      "home item: Dlls 0,0,0,0\n"
      "home item: Models 1,0,0,0\n"
      "home item: LogOptions 2,0,0,0\n"
      "home item:   CardMgrPlain 3,0,255,0\n"
      "home item:     CardMgrPlain 3,0,0,0\n"
      "home item:     PlugInA 3,0,1,0\n"
      "home item:   CardMgrA 3,1,255,0\n"
      "home item:     CardMgrA 3,1,0,0\n"
      "home item:     FilterA 3,1,1,0\n"
      "home item:     FilterB 3,1,2,0\n"
      "home item:     PlugInA 3,1,3,0\n"
      "shown: 3000\n",
      "row 3000: CardMgrB|3, 0, 0, 1|Card Manager|Second test card manager\n"
      "row 3000: CardMgrPlain||Card Manager|Card manager without a version note and without media outputs\n"
      "row 3000: CardMgrA|2, 1, 0, 7|Card Manager|First test card manager\n"
      "row 3000: FilterA||Filter|Test fixture FixFilter\n"
      "row 3000: FilterB||Filter|Test fixture FixFilterB\n"
      "row 3000: PlugInA||Plugin|Test fixture FixPlugIn\n"
      "row 3001: Alpha|Capture|1f8\n"
      "row 3001: Beta|Tuner|20\n"
      "toolbar 3000:",
      "exit\n",
  };
  for (const char* line : expected) EXPECT_NE(out.find(line), std::string::npos) << line << "\n--- got:\n" << out;
  EXPECT_EQ(out.find("asked:"), std::string::npos) << "no warning: the models were ready\n" << out;
}

}  // namespace

// What a newcomer does with the demo layout: open the demo card's tab, press Capture, wait,
// release it. The card's frames run while the button is in and stop when it comes out.
TEST(AppPages, TheDemoPageCapturesWhileCaptureIsPressed) {
  zantrix::test::TempDir dir;
  const std::string lock = dir.MakeDir("lock");
  const std::string layout = std::string(ZX_SOURCE_DIR) + "/extensions/demo/layout/";
  for (const char* file : {"Zantrix.xml", "ModelsNew.xml", "SettingsMgrKolbe.xml"})
    ASSERT_TRUE(zantrix::test::CopyFile(layout + file, dir.File(file)));
  std::string out = RunDriver(dir.path(), std::string("--exe-folder ") + ZX_BIN_DIR + " --lock-folder " + lock +
                                              " --steps tab:1,wait:200,click:2746,wait:600,click:2746,wait:200");
  EXPECT_NE(out.find("tab 1: DemoCapture\n"), std::string::npos) << out;
  std::string log;
  for (const auto& entry : std::filesystem::directory_iterator(dir.File("Zantrix_Log")))
    log += zantrix::test::ReadFile(entry.path().string());
  const size_t started = log.find("DemoCapture: capture started");
  const size_t stopped = log.find("DemoCapture: capture stopped after ");
  ASSERT_NE(started, std::string::npos) << log;
  ASSERT_NE(stopped, std::string::npos) << log;
  EXPECT_LT(started, stopped);
  int frames = std::atoi(log.c_str() + stopped + std::strlen("DemoCapture: capture stopped after "));
  EXPECT_GT(frames, 0) << "frames arrive while capturing";
  EXPECT_NE(log.find("DemoCapture: unprepared", stopped), std::string::npos) << log;
}
