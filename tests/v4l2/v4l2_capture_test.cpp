// The V4L2 card manager on a real device page (offscreen) over fake devices: what it finds,
// what it captures and hands over, Apply while capturing, and each way a device fails, with
// the line the operator reads and the device left as it was found.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QLabel>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "v4l2_page.h"

namespace zantrix::v4l2_test {
namespace {

constexpr int32_t kCx23885Models = 0x4C03;  // the DefModelID of the model files' CX23885 boards

std::string Setting(const std::string& name, int32_t value) {
  return "<Setting Name=\"" + name + "\" Type=\"1\" Length=\"0\" Data=\"" + std::to_string(value) + "\" />\n";
}
std::string TextSetting(const std::string& name, const std::string& value) {
  return "<Setting Name=\"" + name + "\" Type=\"3\" Length=\"0\" Data=\"" + value + "\" />\n";
}

// After any capture, every file the card manager opened is closed and every buffer unmapped,
// and it never broke a rule the driver keeps.
void ExpectDeviceLeftAlone(const std::string& log) {
  EXPECT_EQ(FakeDevices::Get().openFiles(), 0) << log;
  EXPECT_EQ(FakeDevices::Get().mappings(), 0) << log;
  EXPECT_EQ(FakeDevices::Get().ruleBreaks(), 0) << log;
}

TEST(V4l2Capture, FindsTheCaptureNodesOfItsDriversBelowPciFunctions) {
  V4l2Page p({{kCx23885Models}, "", false});
  p.AddCard("0000:03:00.0", "cx23885", {"video0", "video1"});
  FakeBehaviour vbi;
  vbi.caps = V4L2_CAP_VBI_CAPTURE | V4L2_CAP_STREAMING;
  p.AddCard("0000:04:00.0", "cx23885", {"video2"}, vbi);  // no video capture: left out
  p.AddCard("0000:05:00.0", "bttv", {"video3"});          // a driver of no model handed over
  p.tree.Add({"0000:06:00.0", 0x8086, 0x1234, 0, 0, 0, "ahci"});
  ASSERT_TRUE(p.Make());
  const auto streams = p.Streams();
  ASSERT_EQ(streams.size(), 2u) << p.Log();
  for (const zx::MediaStream* s : streams) {
    EXPECT_EQ(s->mediaType, zx::kMediaVideoStream);
    EXPECT_EQ(s->format, zx::kFormatYuy2) << "the first of the device's formats the filters take";
    EXPECT_EQ(s->width, 720);
    EXPECT_EQ(s->height, 576);
    EXPECT_NE(zx::FramesOf(s), nullptr);
  }
  EXPECT_STREQ(zx::NameOf(streams[0]), "V4L2-video0");
  EXPECT_STREQ(zx::NameOf(streams[1]), "V4L2-video1");
  ASSERT_GE(p.page->treeView()->topLevelItemCount(), 2);
  EXPECT_EQ(p.page->treeView()->topLevelItem(0)->text(0).toStdString(),
            "Hauppauge WinTV-HVR1400 (cx23885, PCI:0000:03:00.0)");
  EXPECT_EQ(FakeDevices::Get().openFiles(), 0) << "looked at, then closed";
}

// Every row starts capture and stops it again; the rows that fail say so once, and none
// leaves the device open, mapped or streaming.
TEST(V4l2Capture, CaptureApplyAndEveryFailureEndInAStoppedDeviceAndOneLine) {
  struct Row {
    const char* what;
    FakeBehaviour behaviour;
    std::string settings;
    std::vector<int32_t> models;
    bool withNode;
    const char* line;                       // the line the log holds once; null: capture works
    std::function<void(V4l2Page&)> during;  // while capturing, for the rows that capture
  };
  FakeBehaviour plain;
  FakeBehaviour busy;
  busy.heldElsewhere = true;
  FakeBehaviour locked;
  locked.openErrno = EACCES;
  FakeBehaviour refusesUyvy;
  refusesUyvy.refusedFormats = {V4L2_PIX_FMT_UYVY};
  FakeBehaviour removed;
  removed.removeAfterFrames = 15;
  const Row rows[] = {
      {"capture",
       plain,
       "",
       {},
       true,
       nullptr,
       [](V4l2Page& p) {
         p.Watch();
         ASSERT_TRUE(p.WaitFrames(10)) << p.Log();
         EXPECT_TRUE(FakeDevices::Get().streaming("/dev/video0"));
         EXPECT_EQ(p.LogCount("capturing YUYV 720 x 576, PAL from /dev/video0"), 1) << p.Log();
       }},
      {"Apply while capturing renegotiates",
       plain,
       Setting("Width1", 720) + Setting("Height1", 576),
       {},
       true,
       nullptr,
       [](V4l2Page& p) {
         p.Watch();
         ASSERT_TRUE(p.WaitFrames(5)) << p.Log();
         p.SetInteger("Width1", 360);
         p.SetInteger("Height1", 289);
         p.SetText("Format1", "UYVY");
         p.SetText("Standard1", "NTSC");
         p.page->Apply();
         ASSERT_TRUE(p.WaitFrames(5)) << p.Log();
         EXPECT_EQ(FakeDevices::Get().streamOns("/dev/video0"), 2);
         const zx::MediaStream* s = p.Streams()[0];
         EXPECT_EQ(s->width, 352) << "the device's 16-pixel steps";
         EXPECT_EQ(s->height, 288);
         EXPECT_EQ(s->stride, 704);
         EXPECT_EQ(s->format, zx::kFormatUyvy);
         EXPECT_EQ(s->rateNumerator * 1001, s->rateDenominator * 30000) << "the NTSC rate";
         EXPECT_EQ(p.LogCount("asked 360 x 289, the device gives 352 x 288"), 1) << p.Log();
       }},
      {"busy",
       busy,
       "",
       {},
       true,
       "/dev/video0 is busy: another program holds it; close that program and capture again",
       nullptr},
      {"permission denied",
       locked,
       "",
       {},
       true,
       "permission denied opening /dev/video0: add your user to the group \"video\"",
       nullptr},
      {"a format the device lacks (it answers another)",
       plain,
       TextSetting("Format1", "MJPG"),
       {},
       true,
       "/dev/video0 refuses the format MJPG (it gives YUYV); it offers YUYV, UYVY",
       nullptr},
      {"a format the device refuses outright",
       refusesUyvy,
       TextSetting("Format1", "UYVY"),
       {},
       true,
       "/dev/video0 refuses the format UYVY (Invalid argument)",
       nullptr},
      {"no device below the PCI function",
       plain,
       "",
       {kCx23885Models},
       false,
       "no V4L2 capture device below the card's PCI function: is its driver cx23885 loaded? (sudo modprobe cx23885)",
       nullptr},
      {"the device removed while capturing",
       removed,
       "",
       {},
       true,
       "/dev/video0 is gone (the card was removed or its driver unloaded): capture from it stopped",
       [](V4l2Page& p) {
         ASSERT_TRUE(PumpUntil([&] { return p.LogCount("/dev/video0 is gone") > 0; })) << p.Log();
         EXPECT_FALSE(FakeDevices::Get().streaming("/dev/video0"));
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    V4l2Page p({row.models, row.settings, false});
    if (row.withNode) {
      p.AddCard("0000:03:00.0", "cx23885", {"video0"}, row.behaviour);
    } else {
      p.tree.Add({"0000:03:00.0", 0x14F1, 0x8852, 0x0070, 0x8010, 4, ""});  // no driver bound
    }
    ASSERT_TRUE(p.Make());
    p.page->Capture(1);
    if (row.during) row.during(p);
    if (row.line) {
      ASSERT_TRUE(PumpUntil([&] { return p.LogCount(row.line) > 0; })) << p.Log();
      EXPECT_FALSE(FakeDevices::Get().streaming("/dev/video0"));
    }
    p.Unwatch();
    p.page->Capture(2);
    if (row.line) {
      EXPECT_EQ(p.LogCount(row.line), 1) << "one line, not one a frame: " << p.Log();
    }
    EXPECT_FALSE(FakeDevices::Get().streaming("/dev/video0"));
    ExpectDeviceLeftAlone(p.Log());
  }
}

// A filter that still holds frames when capture stops keeps their buffers mapped until it
// gives them back; the device is closed then.
TEST(V4l2Capture, HeldFramesOutliveTheStopAndCloseTheDeviceWhenGivenBack) {
  V4l2Page p;
  p.AddCard("0000:03:00.0", "cx23885", {"video0"});
  ASSERT_TRUE(p.Make());
  p.page->Capture(1);
  p.Watch();
  ASSERT_TRUE(p.WaitFrames(3));
  ZxFrame11 held[ZX_FRAME_HOLD_MAX] = {};
  for (ZxFrame11& f : held) {
    ASSERT_TRUE(p.WaitFrames(1));
    ASSERT_EQ(p.source()->vtbl->NewestFrame(p.source(), p.subscriber(), &f), zx::S_OK);
  }
  ASSERT_TRUE(p.WaitFrames(8)) << "frames go on while three are held";
  ZxFrame11 more{};
  EXPECT_EQ(p.source()->vtbl->NextFrame(p.source(), p.subscriber(), &more), zx::E_FAIL) << "three held at most";
  uint64_t number = 0;
  std::memcpy(&number, held[0].data, sizeof number);
  EXPECT_GT(number, 0u) << "the driver's own buffer, not a copy";
  EXPECT_EQ(held[0].size, 720u * 576 * 2);
  EXPECT_EQ(held[0].stride, 720 * 2);
  p.page->Capture(2);
  EXPECT_EQ(FakeDevices::Get().openFiles(), 1) << "kept open for the frames still held";
  EXPECT_GT(FakeDevices::Get().mappings(), 0);
  std::memcpy(&number, held[0].data, sizeof number);  // still readable
  for (const ZxFrame11& f : held) EXPECT_EQ(p.source()->vtbl->ReleaseFrame(p.source(), p.subscriber(), &f), zx::S_OK);
  ExpectDeviceLeftAlone(p.Log());
}

// The field order the driver answered (V4L2_FIELD_INTERLACED: bottom first under a 525-line
// standard, top first otherwise) reaches the stream record and every frame, and the planes
// come from the negotiated bytesperline and sizeimage; GetFormat says the same.
TEST(V4l2Capture, FramesCarryTheDriversFieldOrderAndPlanes) {
  struct Row {
    const char* standard;
    const char* format;
    int32_t fieldOrder;
    uint32_t planeCount;
    int32_t stride;
  };
  const Row rows[] = {{"PAL", "YUYV", ZX_FIELD_INTERLEAVED_TB, 1, 720 * 2},
                      {"NTSC", "YU12", ZX_FIELD_INTERLEAVED_BT, 3, 720}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.standard);
    V4l2Page p({{}, TextSetting("Standard1", row.standard) + TextSetting("Format1", row.format), false});
    FakeBehaviour b;
    b.formats = {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_YUV420};
    p.AddCard("0000:03:00.0", "cx23885", {"video0"}, b);
    ASSERT_TRUE(p.Make());
    p.page->Capture(1);
    p.Watch();
    ASSERT_TRUE(p.WaitFrames(2));
    const zx::MediaStream* stream = p.Streams().at(0);
    EXPECT_EQ(stream->fieldOrder, row.fieldOrder);
    EXPECT_EQ(stream->formatGeneration, 1u);
    void* two = nullptr;
    const ZxGuid iid2 = ZX_IID_FRAME_SOURCE2_INIT;
    ASSERT_EQ(p.source()->vtbl->QueryInterface(p.source(), &iid2, &two), ZX_S_OK);
    auto* s = static_cast<ZxFrameSource2*>(two);
    ZxFrame f{};
    f.size = sizeof f;
    ASSERT_EQ(s->vtbl->TakeFrame(s, p.subscriber(), ZX_TAKE_NEWEST, &f), ZX_S_OK);
    EXPECT_EQ(f.fieldOrder, row.fieldOrder);
    EXPECT_EQ(f.width, 720);
    EXPECT_EQ(f.flags & ZX_FRAME_ERROR, 0u);
    ASSERT_EQ(f.planeCount, row.planeCount);
    EXPECT_EQ(f.planes[0].stride, row.stride);
    EXPECT_EQ(f.planes[0].size, static_cast<uint32_t>(row.stride * f.height));
    if (row.planeCount == 3) {
      EXPECT_EQ(f.planes[1].offset, static_cast<uint32_t>(720 * f.height));
      EXPECT_EQ(f.planes[2].offset, static_cast<uint32_t>(720 * f.height * 5 / 4));
      EXPECT_EQ(f.bytes, static_cast<uint32_t>(720 * f.height * 3 / 2));
    }
    ZxStreamFormat format{};
    format.size = sizeof format;
    ASSERT_EQ(s->vtbl->GetFormat(s, &format), ZX_S_OK);
    EXPECT_EQ(format.fieldOrder, row.fieldOrder);
    EXPECT_EQ(format.generation, f.formatGeneration);
    EXPECT_EQ(format.planeCount, row.planeCount);
    EXPECT_EQ(format.frameBytes, f.bytes) << "sizeimage";
    EXPECT_EQ(s->vtbl->GiveBackFrame(s, p.subscriber(), &f), ZX_S_OK);
    s->vtbl->Release(s);
    p.Unwatch();
    p.page->Capture(2);
    ExpectDeviceLeftAlone(p.Log());
  }
}

// The device's view: the negotiated format, the standard and the rate measured on the capture
// thread, brought up to date by the card manager's timer.
TEST(V4l2Capture, TheStatusViewShowsTheNegotiatedFormatAndTheMeasuredRate) {
  V4l2Page p;
  p.AddCard("0000:03:00.0", "cx23885", {"video0"});
  ASSERT_TRUE(p.Make());
  p.page->Capture(1);
  p.Watch();
  ASSERT_TRUE(p.WaitFrames(120)) << "over a second of frames at 100 a second";
  zx::CardManager* cm = p.page->components().cardManager();
  ASSERT_EQ(cm->ShowView(static_cast<zx::ZxWindow>(p.host.winId()), zx::Rect{210, 40, 790, 540}, 0, 0, 0), 1);
  auto* view = p.host.findChild<QLabel*>("V4l2Capture.status");
  ASSERT_NE(view, nullptr);
  EXPECT_FALSE(view->isHidden());
  cm->OnTimer(1);  // the tick the host's timer gives
  const std::string text = view->text().toStdString();
  EXPECT_THAT(text, ::testing::HasSubstr("Hauppauge WinTV-HVR1400 (cx23885, PCI:0000:03:00.0)"));
  EXPECT_THAT(text, ::testing::HasSubstr("Format: YUYV, 720 x 576, 1440 bytes a line"));
  EXPECT_THAT(text, ::testing::HasSubstr("Standard: PAL"));
  EXPECT_THAT(text, ::testing::ContainsRegex("measured [1-9][0-9]*\\.[0-9][0-9] a second"));
  EXPECT_THAT(text, ::testing::HasSubstr("Capturing"));
  p.Unwatch();
  p.page->Capture(2);
  cm->OnTimer(1);
  EXPECT_EQ(cm->HideView(), 1);
  EXPECT_TRUE(view->isHidden());
}

TEST(V4l2Capture, DefaultWritesEachDevicesSettingsIntoThePagesFile) {
  V4l2Page p;
  p.AddCard("0000:03:00.0", "cx23885", {"video0", "video1"});
  ASSERT_TRUE(p.Make());
  p.page->RestoreDefaults();
  p.page.reset();  // the store writes its file when the page lets it go
  std::ifstream in(p.host.dir.File("SettingsMgrV4l2.xml"));
  std::stringstream s;
  s << in.rdbuf();
  for (const char* key : {"Enable", "Input", "Standard", "Width", "Height", "Format", "FrameRate", "Buffers"})
    for (const char* n : {"1", "2"})
      EXPECT_NE(s.str().find(std::string("Name=\"") + key + n + "\""), std::string::npos) << key << n;
  EXPECT_NE(s.str().find("Name=\"Format1\" Type=\"3\""), std::string::npos) << s.str();
  EXPECT_NE(s.str().find("Data=\"YUYV\""), std::string::npos) << s.str();
}

}  // namespace
}  // namespace zantrix::v4l2_test
