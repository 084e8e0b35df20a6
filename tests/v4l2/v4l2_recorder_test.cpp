// The recorder records from the V4L2 card manager through the fake driver: the file plays at
// the device's rate with every frame, and a device removed while recording still leaves a
// finished file of what came before.
#include <gtest/gtest.h>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <cstdio>
#include <string>
#include <vector>

#include "devicepage/toolbar_ids.h"
#include "media/recorded_file.h"
#include "media/recorder_page.h"
#include "ui/toolbar.h"
#include "v4l2_page.h"

namespace zantrix::v4l2_test {
namespace {

using media_test::Discover;
using media_test::FileFacts;
using media_test::Parse;

constexpr uint32_t kRecordCommand = devicepage::ToolbarCommandId(1, 0);  // the first filter's first button

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool kRealTime = false;  // there the encoder keeps no card's rate on two loaded cores
#else
constexpr bool kRealTime = true;
#endif

int CountOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class RecordingPage : public V4l2Page {
 public:
  RecordingPage(const std::string& folder, FakeBehaviour b)
      : V4l2Page({{},
                  "<Setting Name=\"Width1\" Type=\"1\" Length=\"0\" Data=\"640\" />\n"
                  "<Setting Name=\"Height1\" Type=\"1\" Length=\"0\" Data=\"480\" />\n"
                  "<Setting Name=\"RecordFolder\" Type=\"3\" Length=\"0\" Data=\"" +
                      folder + "\" />\n",
                  true}) {
    b.frameIntervalUs = 33333;
    AddCard("0000:03:00.0", "cx23885", {"video0"}, b);
  }
  bool recordPressed() const { return page->toolBar()->IsPressed(kRecordCommand); }
  // A click, and the window's events run (the recorder's timer ticking) until the recorder is
  // done with it: a press until the button shows pressed or the log says why not, a release
  // until the file's closing line.
  void ClickRecord() {
    const bool press = !recordPressed();
    auto settled = [&] {
      return press ? LogCount("Recorder: cannot")
                   : LogCount("Recorder: recorded ") + LogCount("Recorder: recording stopped");
    };
    const auto said = settled();
    page->toolBar()->SetPressed(kRecordCommand, press);
    page->OnToolbarCommand(kRecordCommand);
    PumpUntil(
        [&] {
          media_test::TickFirstFilterTimers(host, *page);
          return (press && recordPressed()) || settled() > said;
        },
        120000);
  }
};

TEST(V4l2Recorder, ThreeSecondsFromTheFakeDevicePlayAtItsRateWithEveryFrame) {
  test::TempDir out;
  RecordingPage p(out.path(), {});
  ASSERT_TRUE(p.Make());
  p.page->Capture(1);
  p.Watch();
  ASSERT_TRUE(p.WaitFrames(5)) << p.Log();
  p.ClickRecord();
  ASSERT_TRUE(p.recordPressed()) << p.Log();
  ASSERT_GT(p.LogCount("Recorder: recording to " + out.path() + "/V4L2-video0_"), 0) << p.Log();
  ASSERT_TRUE(p.WaitFrames(91));  // 3 s at 30 frames a second
  p.ClickRecord();
  p.page->Capture(2);
  const media_test::RecordedLine o = media_test::FindRecordedLine(p.Log());
  ASSERT_FALSE(o.path.empty()) << p.Log();
  const FileFacts f = Parse(o.path);
  EXPECT_EQ(f.error, "");
  EXPECT_EQ(f.width, 640);
  EXPECT_EQ(f.height, 480);
  EXPECT_EQ(f.pts.size(), o.recorded);
  if (kRealTime) {
    EXPECT_NEAR(static_cast<double>(f.pts.size()), static_cast<double>(o.produced), 3.0);
    EXPECT_LE(f.LargestGap(), 2 * 33333333 + 10000000) << "no gap of more than two frame intervals";
    EXPECT_NEAR(Discover(o.path).seconds, 3.0, 0.3);
  }
}

// The page ends while a recording is starting on the recorder's thread: the card manager lets
// go of its stream record in its Halt, before the recorder's, and the start goes on with the
// copy and the reference it took on the window's thread.
TEST(V4l2Recorder, ThePageEndingWhileARecordingStartsEndsItProperly) {
  test::TempDir out;
  std::string log;
  {
    RecordingPage p(out.path(), {});
    ASSERT_TRUE(p.Make());
    p.page->Capture(1);
    p.Watch();
    ASSERT_TRUE(p.WaitFrames(5)) << p.Log();
    p.page->toolBar()->SetPressed(kRecordCommand, true);
    p.page->OnToolbarCommand(kRecordCommand);  // answered at once; nothing waits for the start
    p.Unwatch();
    p.page.reset();
    log = p.Log();
  }
  EXPECT_EQ(CountOf(log, "Recorder: recording to "), 1) << log;
  const media_test::RecordedLine o = media_test::FindRecordedLine(log);
  if (!o.path.empty()) {
    EXPECT_EQ(Parse(o.path).error, "");
  } else {
    EXPECT_NE(log.find("Recorder: no frame came while recording: no file kept"), std::string::npos) << log;
  }
}

TEST(V4l2Recorder, ADeviceRemovedWhileRecordingLeavesAFinishedFile) {
  test::TempDir out;
  FakeBehaviour b;
  b.removeAfterFrames = 40;
  RecordingPage p(out.path(), b);
  ASSERT_TRUE(p.Make());
  p.page->Capture(1);
  p.Watch();
  ASSERT_TRUE(p.WaitFrames(2)) << p.Log();
  p.ClickRecord();
  ASSERT_TRUE(p.recordPressed()) << p.Log();
  ASSERT_TRUE(PumpUntil([&] { return p.LogCount("/dev/video0 is gone") > 0; })) << p.Log();
  p.page->Capture(2);
  EXPECT_FALSE(p.recordPressed());
  const media_test::RecordedLine o = media_test::FindRecordedLine(p.Log());
  ASSERT_FALSE(o.path.empty()) << p.Log();
  const FileFacts f = Parse(o.path);
  EXPECT_EQ(f.error, "");
  EXPECT_EQ(f.pts.size(), o.recorded) << "every frame handed to the encoder is in the file";
  // How many of the device's 40 frames come after the click, and how many the bounded queue
  // keeps, is the machine's: under the sanitizers the encoder drops most of them.
  EXPECT_GT(f.pts.size(), kRealTime ? 20u : 0u);
  // The muxer wrote the duration at the end of stream (the discoverer finds none: -1).
  const double duration = Discover(o.path).seconds;
  EXPECT_GE(duration, 0.0);
  if (kRealTime) {
    EXPECT_GT(duration, 0.5);
  }
}

}  // namespace
}  // namespace zantrix::v4l2_test
