// zantrix --inspect on a machine with a Conexant CX23885 bound to cx23885 and its video0:
// with each model file we ship, the V4L2 category gets its page and the device it will open
// is named, in process and from the real program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "extensions/extension_registry.h"
#include "fake_v4l2.h"
#include "hwid/sysfs_tree.h"
#include "inspect/inspection.h"
#include "inspect/report.h"
#include "support/temp_dir.h"

namespace zantrix::v4l2_test {
namespace {

using ::testing::HasSubstr;

std::string Output(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
    pclose(p);
  }
  return out;
}

TEST(V4l2Inspect, ACx23885WithItsVideoNodeGetsTheV4l2PageWithEachShippedModelFile) {
  const char* files[] = {"packaging/seed/ModelsNew.xml", "extensions/demo/layout/ModelsNew.xml"};
  for (const char* file : files) {
    SCOPED_TRACE(file);
    test::TempDir layout, work;
    test::ScopedWorkingFolder here(work.path());
    test::SysfsTree tree(layout.path() + "/sys");
    tree.Add({"0000:03:00.0", 0x14F1, 0x8852, 0x0070, 0x8010, 4, "cx23885"});  // a WinTV HVR-1400
    AddVideoNode(tree, "0000:03:00.0", "video0");
    tree.Add({"0000:00:1f.2", 0x8086, 0x2922, 0, 0, 2, "ahci"});
    ASSERT_TRUE(test::CopyFile(std::string(ZX_SOURCE_DIR) + "/" + file, work.File("ModelsNew.xml")));
    layout.MakeDir("CardManagers");
    ASSERT_TRUE(
        test::CopyFile(std::string(ZX_BIN_DIR) + "/CardManagers/MgrV4l2.dll", layout.File("CardManagers/MgrV4l2.dll")));

    extensions::ExtensionRegistry registry(layout.path() + "/");
    inspect::InspectOptions options;
    options.executableFolder = layout.path() + "/";
    options.sysfsRoot = tree.root();
    options.homeFolder = work.path();
    const inspect::Inspection in = inspect::Inspect(options, registry);
    ASSERT_TRUE(in.models.loaded()) << in.models.result.detail;
    ASSERT_EQ(in.devices.size(), 2u);
    const inspect::DeviceRow& card = in.devices[1];
    EXPECT_EQ(card.address, "0000:03:00.0");
    EXPECT_THAT(card.models, ::testing::ElementsAre("CX23885/7 card"));
    EXPECT_THAT(card.videoNodes, ::testing::ElementsAre("/dev/video0"));
    EXPECT_TRUE(in.devices[0].videoNodes.empty());
    ASSERT_FALSE(in.pages.empty());
    EXPECT_EQ(in.pages[0].category, "V4L2");
    EXPECT_STREQ(in.pages[0].entry.Name, "MgrV4l2.dll");
    EXPECT_TRUE(in.pages[0].givesPage());
    const std::string text = inspect::FormatText(in);
    EXPECT_THAT(text, HasSubstr("0000:03:00.0 has the video device(s) /dev/video0: a V4L2 card manager opens them"));
    EXPECT_THAT(inspect::FormatJson(in), HasSubstr("\"videoDevices\""));

    // The real program, over its own folder's modules (MgrV4l2.dll among them).
    const std::string real =
        Output("cd '" + work.path() + "' && '" ZX_ZANTRIX "' --inspect --sysfs-root '" + tree.root() + "' 2>&1");
    EXPECT_THAT(real, HasSubstr("/dev/video0: a V4L2 card manager opens them")) << real;
    EXPECT_THAT(real, HasSubstr("CX23885/7 card")) << real;
    EXPECT_THAT(real, HasSubstr("MgrV4l2.dll")) << real;
  }
}

}  // namespace
}  // namespace zantrix::v4l2_test
