// The machine's own capture devices through the real card manager and the kernel: every
// /dev/video* that captures gives 30 frames. Without one (these build machines have none)
// the test is skipped with a line saying so; `sudo modprobe vivid` makes virtual ones.
#include <dirent.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../media/media_test_util.h"
#include "shipped/v4l2/v4l2_seam.h"
#include "support/host_doubles.h"

namespace zantrix::v4l2_test {
namespace {

using media_test::Held;
using media_test::Module;
using test::QuietHost;

// Opens each /dev entry whose name starts with "video" and asks the driver what it can do. Nodes
// that cannot be opened, or that fail the query, are left out rather than failing the test, and an
// unreadable /dev gives an empty list.
std::vector<std::string> CaptureDevices() {
  std::vector<std::string> out;
  DIR* dir = opendir("/dev");
  if (!dir) return out;
  while (dirent* e = readdir(dir)) {
    if (std::string(e->d_name).rfind("video", 0) != 0) continue;
    const std::string path = std::string("/dev/") + e->d_name;
    const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    v4l2_capability cap{};
    if (ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0) {
      // capabilities covers the whole physical device, device_caps only the node that was opened.
      // Where the driver fills in device_caps it has to decide, or a card's non-capture node would
      // pass on the strength of its sibling.
      const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
      if ((caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING)) out.push_back(path);
    }
    close(fd);
  }
  closedir(dir);
  // readdir promises no order. The sort is by text, so video10 comes before video2.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(V4l2RealDevice, EveryCaptureDeviceOfThisMachineGivesThirtyFrames) {
  const std::vector<std::string> devices = CaptureDevices();
  if (devices.empty())
    GTEST_SKIP() << "no V4L2 capture device on this machine (/dev/video*): fit a card or load vivid "
                    "(sudo modprobe vivid) to run this test";
  Module module(media_test::BinModule("CardManagers", "MgrV4l2"));
  ASSERT_TRUE(module.ok());
  auto use = module.Export<ZxV4l2UseDevicesFn>(ZX_V4L2_USE_DEVICES_NAME);
  ASSERT_NE(use, nullptr);
  for (const std::string& path : devices) {
    SCOPED_TRACE(path);
    const char* nodes[] = {path.c_str(), nullptr};
    use(nullptr, nullptr, nodes);  // the kernel's calls, this node
    QuietHost host;
    Held<zx::CardManager> cm{module.New<zx::CardManager>(zx::IID_CardManager)};
    ASSERT_NE(cm.ptr, nullptr);
    const char* roles[4] = {};
    cm->Init(&host, roles, nullptr, 0, nullptr, nullptr);
    int32_t count = 0;
    zx::MediaDescriptor* media[zx::kMaxMediaOutputs] = {};
    // The null array asks for the count alone; the second call fills media.
    cm->GetMedia(&count, nullptr);
    ASSERT_EQ(count, 1);
    cm->GetMedia(&count, media);
    ZxFrameSource* source = zx::CFramesOf(zx::AsMediaStream(media[0]));
    ASSERT_NE(source, nullptr);
    int32_t id = -1, fd = -1;
    ASSERT_EQ(source->vtbl->Subscribe(source, nullptr, nullptr, &id, &fd), zx::S_OK);
    cm->ApplySettings();
    cm->Prepare();
    ASSERT_EQ(cm->Run(), zx::S_OK) << "the device refused to stream";
    int frames = 0;
    // At most 100 waits of up to 100 ms each bound the waiting to ten seconds; a timeout uses up a
    // wait too, so a silent device ends the loop.
    for (int waits = 0; frames < 30 && waits < 100; ++waits) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      uint64_t n = 0;
      if (read(fd, &n, sizeof n) < 0) {
      }
      ZxFrame11 f{};
      // One wakeup may stand for several frames, so the queue is emptied each time and the total
      // can pass 30.
      while (source->vtbl->NextFrame(source, id, &f) == zx::S_OK) {
        EXPECT_GT(f.size, 0u);
        ++frames;
        source->vtbl->ReleaseFrame(source, id, &f);
      }
    }
    // Undoes Run, then Prepare, then Subscribe. source came from cm's media, so it is last used
    // while cm is still held.
    cm->Halt();
    cm->Unprepare();
    source->vtbl->Unsubscribe(source, id);
    EXPECT_GE(frames, 30) << "frames in ten seconds";
  }
  use(nullptr, nullptr, nullptr);
}

}  // namespace
}  // namespace zantrix::v4l2_test
