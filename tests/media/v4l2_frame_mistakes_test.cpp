// The V4L2 card manager's own frame source, zero-copy over the device's buffers, with the C
// filters that get a source wrong (c_frame_filter.c), on a real page over a fake device: it
// answers them as the SDK's header says, its capture thread never waits on its own lock, and
// a refused notify callback is named once in the page's log.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c_frame_report.h"
#include "frame_mistake_answers.h"
#include "v4l2_page.h"

namespace zantrix::v4l2_test {
namespace {

using media_test::MisuseFilterAnswers;
using media_test::NotifyFilterAnswers;

struct Row {
  const char* fixture;
  std::vector<std::string> logged;  // lines the page's log holds once each
};

TEST(V4l2FrameMistakes, TheSourceAnswersAsDocumentedAndCaptureGoesOn) {
  const std::string refused =
      "V4L2 Capture: CNotifyFilter.dll called NextFrame from its frame notify on /dev/video0's capture thread, "
      "where no call into the frame source may be made: refused, and every later one, so that capture goes on";
  std::vector<std::string> notify = NotifyFilterAnswers();
  notify.push_back(refused);
  const Row rows[] = {{"CNotifyFilter", notify}, {"CMisuseFilter", MisuseFilterAnswers()}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fixture);
    V4l2Page p;
    p.AddCard("0000:03:00.0", "cx23885", {"video0"});
    const std::string file = std::string(row.fixture) + ".dll";
    p.host.PlaceFile(std::string(ZX_FIXTURE_DIR) + "/" + file, 2, file);
    ASSERT_TRUE(p.Make());
    void* handle = dlopen(p.host.dir.File("Filters/" + file).c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr) << "the page loaded it";
    auto report = reinterpret_cast<CFrameFilterReportFn>(dlsym(handle, "CFrameFilter_Report"));
    dlclose(handle);
    ASSERT_NE(report, nullptr);
    auto taken = [&] {
      CFrameReport r{};
      report(&r);
      return r.taken;
    };
    p.page->Capture(1);
    ASSERT_TRUE(PumpUntil([&] { return taken() >= 5; })) << "its own thread takes frames: " << p.Log();
    p.page->Capture(2);
    for (const std::string& line : row.logged) EXPECT_EQ(p.LogCount(line + "\r\n"), 1) << line << "\n" << p.Log();
  }
}

}  // namespace
}  // namespace zantrix::v4l2_test
