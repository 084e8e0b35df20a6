// The finding of V4L2 video devices that the card manager and zantrix --inspect share, over a
// sysfs tree laid out as the kernel lays it out: functions below their bridges in devices/,
// bus/pci/devices/ and class/video4linux/ links to them, each node's device link to its parent.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "shipped/v4l2/video_nodes.h"
#include "support/temp_dir.h"

namespace zantrix::v4l2 {
// For the messages of a failed expectation.
inline void PrintTo(const VideoNode& n, std::ostream* os) {
  *os << n.path << " of " << n.pci << " (" << n.driver << ")";
}
}  // namespace zantrix::v4l2

namespace zantrix::v4l2_test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

MATCHER_P3(Node, path, pci, driver, "") { return arg.path == path && arg.pci == pci && arg.driver == driver; }

class KernelTree {
 public:
  explicit KernelTree(std::string root) : root_(std::move(root)) {}
  const std::string& root() const { return root_; }

  // A PCI function at devices/<below>, linked from bus/pci/devices/, bound to driver unless empty.
  void AddFunction(const std::string& below, const std::string& driver) const {
    const std::string folder = root_ + "/devices/" + below;
    fs::create_directories(folder);
    fs::create_directories(root_ + "/bus/pci/devices");
    fs::create_symlink(fs::relative(folder, root_ + "/bus/pci/devices"), root_ + "/bus/pci/devices/" + Leaf(below));
    if (driver.empty()) return;
    fs::create_directories(root_ + "/bus/pci/drivers/" + driver);
    fs::create_symlink(fs::relative(root_ + "/bus/pci/drivers/" + driver, folder), folder + "/driver");
  }
  // A video4linux node whose parent device is devices/<parent>, linked from the class.
  void AddNode(const std::string& parent, const std::string& node) const {
    const std::string own = root_ + "/devices/" + parent + "/video4linux/" + node;
    fs::create_directories(own);
    fs::create_symlink("../..", own + "/device");
    fs::create_directories(root_ + "/class/video4linux");
    fs::create_symlink(fs::relative(own, root_ + "/class/video4linux"), root_ + "/class/video4linux/" + node);
  }

 private:
  static std::string Leaf(const std::string& path) { return path.substr(path.rfind('/') + 1); }
  std::string root_;
};

TEST(VideoNodes, EachNodeWhoseParentIsAPciFunctionIsFoundWithItsFunctionAndDriverInNodeOrder) {
  test::TempDir dir;
  KernelTree tree(dir.File("sys"));
  EXPECT_THAT(v4l2::FindVideoNodes(tree.root()), IsEmpty()) << "no class/video4linux at all";

  const std::string card = "pci0000:00/0000:00:1c.0/0000:03:00.0";
  tree.AddFunction(card, "cx23885");
  tree.AddNode(card, "video10");
  tree.AddNode(card, "video2");
  tree.AddNode(card, "vbi0");         // not a video node
  tree.AddNode(card, "v4l-subdev0");  // nor this
  // Two chips behind the board's own bridge, one of them with no driver bound.
  tree.AddFunction("pci0000:00/0000:00:1d.0/0000:04:00.0", "");
  tree.AddFunction("pci0000:00/0000:00:1d.0/0000:04:00.0/0000:05:04.0", "bttv");
  tree.AddFunction("pci0000:00/0000:00:1d.0/0000:04:00.0/0000:05:05.0", "");
  tree.AddNode("pci0000:00/0000:00:1d.0/0000:04:00.0/0000:05:04.0", "video3");
  tree.AddNode("pci0000:00/0000:00:1d.0/0000:04:00.0/0000:05:05.0", "video4");
  // A USB camera: its node's parent is the camera's interface, below the host controller.
  tree.AddFunction("pci0000:00/0000:00:14.0", "xhci_hcd");
  tree.AddNode("pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0", "video5");

  const auto nodes = v4l2::FindVideoNodes(tree.root());
  EXPECT_THAT(nodes,
              ElementsAre(Node("/dev/video2", "0000:03:00.0", "cx23885"), Node("/dev/video3", "0000:05:04.0", "bttv"),
                          Node("/dev/video4", "0000:05:05.0", ""), Node("/dev/video10", "0000:03:00.0", "cx23885")));
  EXPECT_THAT(v4l2::VideoNodesOf(nodes, "0000:03:00.0"), ElementsAre("/dev/video2", "/dev/video10"));
  EXPECT_THAT(v4l2::VideoNodesOf(nodes, "0000:04:00.0"), IsEmpty()) << "the bridge has none of its own";
  EXPECT_THAT(v4l2::VideoNodesOf(nodes, "0000:00:14.0"), IsEmpty()) << "the camera is not the controller's";
}

}  // namespace
}  // namespace zantrix::v4l2_test
