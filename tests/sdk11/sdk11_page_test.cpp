// Our 1.2 side on the frames of a card manager built against the SDK 1.1 headers, whose frame
// source is its own: zx_frame_reader hands them out as 1.2 frames laid out from the stream
// record, and the recorder records them on a page.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include "media_test_util.h"
#include "recorded_file.h"
#include "recorder_page.h"
#include "support/temp_dir.h"
#include "zantrix/frame_reader.h"

namespace zantrix::media_test {
namespace {

constexpr int32_t kWidth = 320, kHeight = 240;

TEST(Sdk11Card, TheFrameReaderTakesItsFramesAs12FramesWithTheirPlanes) {
  Module m(FixtureModule("C11Card"));
  ASSERT_TRUE(m.ok());
  auto* card = m.New<ZxCardManager>(zx::IID_CardManager);
  ASSERT_NE(card, nullptr);
  int32_t count = 0;
  ZxMediaDescriptor* media[zx::kMaxMediaOutputs] = {};
  card->vtbl->GetMedia(card, &count, media);
  const ZxMediaStream* stream = zx_media_stream_of(media[0]);
  ASSERT_NE(stream, nullptr);
  EXPECT_FALSE(ZX_MEDIA_HAS(stream, fieldOrder)) << "a 1.1 record";

  ZxFrameReader r;
  ASSERT_EQ(zx_frame_reader_open(&r, stream, nullptr, nullptr), ZX_S_OK);
  EXPECT_FALSE(zx_frame_reader_is_1_2(&r));
  ZxStreamFormat format{};
  EXPECT_EQ(zx_frame_reader_format(&r, &format), ZX_E_NOTIMPL);
  ZxFrame f{};
  EXPECT_EQ(zx_frame_reader_take(&r, ZX_TAKE_NEXT, &f), ZX_FRAME_NONE);
  card->vtbl->Run(card);
  uint64_t last = 0;
  for (int taken = 0; taken < 5;) {
    pollfd p{r.eventFd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 10000), 1) << "a frame within ten seconds";
    uint64_t rings = 0;
    ASSERT_EQ(read(r.eventFd, &rings, sizeof rings), static_cast<ssize_t>(sizeof rings));
    while (zx_frame_reader_take(&r, ZX_TAKE_NEXT, &f) == ZX_S_OK) {
      SCOPED_TRACE(f.sequence);
      ++taken;
      EXPECT_GT(f.sequence, last);
      last = f.sequence;
      EXPECT_EQ(f.format, ZX_FORMAT_I420);
      EXPECT_EQ(f.width, kWidth);
      EXPECT_EQ(f.height, kHeight);
      EXPECT_EQ(f.fieldOrder, ZX_FIELD_PROGRESSIVE);
      EXPECT_EQ(f.formatGeneration, 0u);
      EXPECT_EQ(f.flags & ZX_FRAME_ERROR, 0u);
      ASSERT_EQ(f.planeCount, 3u);
      const auto* y = static_cast<const unsigned char*>(f.data);
      EXPECT_EQ(f.planes[0].data, y);
      EXPECT_EQ(f.planes[1].data, y + kWidth * kHeight);
      EXPECT_EQ(f.planes[1].stride, kWidth / 2);
      EXPECT_EQ(f.planes[2].data, y + kWidth * kHeight * 5 / 4);
      EXPECT_EQ(y[kWidth * kHeight], 128) << "neutral chroma where the U plane lies";
      EXPECT_EQ(zx_frame_reader_give_back(&r, &f), ZX_S_OK);
      EXPECT_EQ(zx_frame_reader_give_back(&r, &f), ZX_E_FAIL) << "once only";
    }
  }
  card->vtbl->Halt(card);
  ZxFrameStats st{};
  ASSERT_EQ(zx_frame_reader_stats(&r, &st), ZX_S_OK);
  EXPECT_GE(st.taken, 5u);
  zx_frame_reader_close(&r);
  card->vtbl->Release(card);
}

TEST(Sdk11Card, TheRecorderRecordsItsFrames) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "under ThreadSanitizer the VP8 encoder stops taking I420 buffers after about a second, as "
                  "in the recorder's own I420 case; the other builds run this case";
#endif
  test::TempDir out;
  RecorderPage p(out.path(), "", "C11Card", true);
  ASSERT_NE(p.page, nullptr);
  p.page->Capture(1);
  ASSERT_TRUE(p.Watch());
  ASSERT_TRUE(p.WaitFrames(2));
  p.ClickRecord();
  ASSERT_TRUE(p.WaitFrames(25));
  p.ClickRecord();
  p.page->Capture(2);
  const auto o = p.Recorded();
  ASSERT_FALSE(o.path.empty()) << p.Log();
  EXPECT_GE(o.recorded, 20u) << p.Log();
  const FileFacts f = Parse(o.path);
  EXPECT_EQ(f.width, kWidth) << f.error;
  EXPECT_EQ(f.height, kHeight);
  EXPECT_EQ(f.pts.size(), o.recorded);
}

}  // namespace
}  // namespace zantrix::media_test
