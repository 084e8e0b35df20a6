// Where the planes of a frame lie when only its first stride is known, and the reader's view
// of an SDK 1.1 source: its frames come with their planes laid out from the stream record,
// a loss flagged, and each frame handed back exactly as the source gave it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "zantrix/frame_source.h"
#include "zantrix/zantrix.h"

namespace {

struct LayoutCase {
  const char* name;
  int32_t format, width, height, stride;
  uint32_t bytes;
  uint32_t planes;  // 0: refused
  uint32_t offsets[3];
  int32_t strides[3];
  uint32_t sizes[3];
};

const LayoutCase kLayouts[] = {
    {"I420 tight",
     ZX_FORMAT_I420,
     320,
     240,
     320,
     320 * 240 * 3 / 2,
     3,
     {0, 76800, 96000},
     {320, 160, 160},
     {76800, 19200, 19200}},
    {"I420 padded",
     ZX_FORMAT_I420,
     320,
     240,
     384,
     384 * 240 * 3 / 2,
     3,
     {0, 92160, 115200},
     {384, 192, 192},
     {92160, 23040, 23040}},
    // An odd number of chroma bytes a line and of chroma lines: rounded up, never cut.
    {"I420 odd",
     ZX_FORMAT_I420,
     1366,
     767,
     1366,
     1366 * 767 + 2 * 683 * 384,
     3,
     {0, 1366 * 767, 1366 * 767 + 683 * 384},
     {1366, 683, 683},
     {1366 * 767, 683 * 384, 683 * 384}},
    {"NV12 padded", ZX_FORMAT_NV12, 640, 480, 704, 704 * 720, 2, {0, 704 * 480}, {704, 704}, {704 * 480, 704 * 240}},
    {"YUY2 padded", ZX_FORMAT_YUY2, 720, 576, 1504, 1504 * 576, 1, {0}, {1504}, {1504 * 576}},
    {"BGRA tight", ZX_FORMAT_BGRA, 16, 2, 64, 128, 1, {0}, {64}, {128}},
    {"MJPG", ZX_FORMAT_MJPG, 640, 480, 0, 5000, 1, {0}, {0}, {5000}},
    {"YUY2 stride short of the width", ZX_FORMAT_YUY2, 720, 576, 1439, 1504 * 576, 0, {}, {}, {}},
    {"I420 short of its last plane", ZX_FORMAT_I420, 320, 240, 320, 320 * 240 * 3 / 2 - 1, 0, {}, {}, {}},
    {"no lines", ZX_FORMAT_NV12, 640, 0, 640, 1000, 0, {}, {}, {}},
};

TEST(FrameLayout, PlanesLieWhereTheRuleSays) {
  std::vector<unsigned char> buffer(1 << 22);
  for (const LayoutCase& c : kLayouts) {
    SCOPED_TRACE(c.name);
    ASSERT_LE(c.bytes, buffer.size());
    ZxFramePlane planes[ZX_FRAME_PLANES_MAX] = {};
    const uint32_t n = zx_frame_layout(c.format, c.width, c.height, c.stride, buffer.data(), c.bytes, planes);
    ASSERT_EQ(n, c.planes);
    for (uint32_t p = 0; p < n; ++p) {
      EXPECT_EQ(planes[p].offset, c.offsets[p]) << "plane " << p;
      EXPECT_EQ(planes[p].stride, c.strides[p]) << "plane " << p;
      EXPECT_EQ(planes[p].size, c.sizes[p]) << "plane " << p;
      EXPECT_EQ(planes[p].data, buffer.data() + c.offsets[p]) << "plane " << p;
      EXPECT_LE(planes[p].offset + planes[p].size, c.bytes);
    }
  }
}

// An SDK 1.1 source as an author of that time wrote it: slots 0 to 8 only, frames of its own
// buffer, given back by their records.
struct OldSource {
  ZxFrameSource iface;
  int refs = 1;
  uint64_t published = 0, next = 1;
  std::vector<unsigned char> pixels;
  int32_t stride = 0;
  int held = 0;
  ZxFrame11 lastGiven{};
  ZxFrame11 lastBack{};
};
OldSource* Old(ZxFrameSource* s) { return reinterpret_cast<OldSource*>(s); }

ZxHResult ZX_CALL OldQI(ZxFrameSource* self, const ZxGuid* iid, void** out) {
  static const ZxGuid unknown = ZX_IID_UNKNOWN_INIT, source = ZX_IID_FRAME_SOURCE_INIT;
  if (std::memcmp(iid, &unknown, sizeof unknown) == 0 || std::memcmp(iid, &source, sizeof source) == 0) {
    *out = self;
    ++Old(self)->refs;
    return ZX_S_OK;
  }
  *out = nullptr;
  return ZX_E_NOINTERFACE;
}
uint32_t ZX_CALL OldAddRef(ZxFrameSource* self) { return ++Old(self)->refs; }
uint32_t ZX_CALL OldRelease(ZxFrameSource* self) { return --Old(self)->refs; }
ZxHResult ZX_CALL OldSubscribe(ZxFrameSource*, ZxFrameNotify, void*, int32_t* id, int32_t* fd) {
  *id = 7;
  if (fd) *fd = -1;
  return ZX_S_OK;
}
ZxHResult ZX_CALL OldUnsubscribe(ZxFrameSource*, int32_t id) { return id == 7 ? ZX_S_OK : ZX_E_FAIL; }
ZxHResult ZX_CALL OldNext(ZxFrameSource* self, int32_t id, ZxFrame11* f) {
  OldSource* s = Old(self);
  if (id != 7) return ZX_E_FAIL;
  if (s->next > s->published) return ZX_FRAME_NONE;
  std::memset(f, 0, sizeof *f);
  f->sequence = s->next;
  s->next = s->published + 1;
  f->timestampNs = 1000 * static_cast<int64_t>(f->sequence);
  f->data = s->pixels.data();
  f->size = static_cast<uint32_t>(s->pixels.size());
  f->stride = s->stride;
  f->token = 40 + static_cast<uint32_t>(f->sequence);
  f->reserved = 0xABCD;  // its own: the reader must hand it back unchanged
  s->lastGiven = *f;
  ++s->held;
  return ZX_S_OK;
}
ZxHResult ZX_CALL OldRelease11(ZxFrameSource* self, int32_t, const ZxFrame11* f) {
  OldSource* s = Old(self);
  s->lastBack = *f;
  --s->held;
  return ZX_S_OK;
}
ZxHResult ZX_CALL OldStats(ZxFrameSource*, int32_t, ZxFrameStats* st) {
  *st = ZxFrameStats{};
  return ZX_S_OK;
}
const ZxFrameSourceVtbl kOldSlots = {OldQI,   OldAddRef, OldRelease,   OldSubscribe, OldUnsubscribe,
                                     OldNext, OldNext,   OldRelease11, OldStats};

TEST(FrameReader, AnOldSourcesFramesComeLaidOutFromTheStreamRecordAndGoBackUnchanged) {
  OldSource old;
  old.iface.vtbl = &kOldSlots;
  old.stride = 384;
  old.pixels.assign(384 * 240 * 3 / 2, 0);
  // A 1.1 record: it ends at name, so fieldOrder and formatGeneration are absent.
  ZxMediaStream stream{};
  stream.mediaType = ZX_MEDIA_VIDEO_STREAM;
  stream.format = ZX_FORMAT_I420;
  stream.size = static_cast<uint32_t>(offsetof(ZxMediaStream, fieldOrder));
  stream.width = 320;
  stream.height = 240;
  stream.stride = 384;
  stream.frames = &old.iface;
  stream.fieldOrder = ZX_FIELD_ALTERNATE;  // beyond its size: never read
  stream.formatGeneration = 99;

  ZxFrameReader reader;
  ASSERT_EQ(zx_frame_reader_open(&reader, &stream, nullptr, nullptr), ZX_S_OK);
  EXPECT_FALSE(zx_frame_reader_is_1_2(&reader));
  EXPECT_EQ(old.refs, 2);
  ZxFrame f;
  EXPECT_EQ(zx_frame_reader_take(&reader, ZX_TAKE_NEXT, &f), ZX_FRAME_NONE);

  old.published = 1;
  ASSERT_EQ(zx_frame_reader_take(&reader, ZX_TAKE_NEXT, &f), ZX_S_OK);
  EXPECT_EQ(f.size, sizeof(ZxFrame));
  EXPECT_EQ(f.flags, 0u);
  EXPECT_EQ(f.fieldOrder, ZX_FIELD_PROGRESSIVE);
  EXPECT_EQ(f.formatGeneration, 0u);
  ASSERT_EQ(f.planeCount, 3u);
  EXPECT_EQ(f.planes[1].offset, 384u * 240);
  EXPECT_EQ(f.planes[1].stride, 192);
  EXPECT_EQ(f.planes[2].offset, 384u * 240 + 192 * 120);
  ZxFrame other = f;
  other.sequence += 1;  // not a frame it holds
  EXPECT_EQ(zx_frame_reader_give_back(&reader, &other), ZX_E_FAIL);
  EXPECT_EQ(zx_frame_reader_give_back(&reader, &f), ZX_S_OK);
  EXPECT_EQ(std::memcmp(&old.lastBack, &old.lastGiven, sizeof(ZxFrame11)), 0);
  EXPECT_EQ(zx_frame_reader_give_back(&reader, &f), ZX_E_FAIL);  // once only

  // Frames 2 to 4 published, then taken: 2 and 3 were lost for this subscriber.
  old.published = 4;
  old.next = 4;
  ASSERT_EQ(zx_frame_reader_take(&reader, ZX_TAKE_NEXT, &f), ZX_S_OK);
  EXPECT_EQ(f.sequence, 4u);
  EXPECT_TRUE(f.flags & ZX_FRAME_DISCONTINUITY);

  // A frame too short for its planes comes as it is, one plane, flagged.
  old.published = 5;
  old.pixels.resize(100);
  ZxFrame shortFrame;
  ASSERT_EQ(zx_frame_reader_take(&reader, ZX_TAKE_NEXT, &shortFrame), ZX_S_OK);
  EXPECT_TRUE(shortFrame.flags & ZX_FRAME_ERROR);
  EXPECT_EQ(shortFrame.planeCount, 1u);
  EXPECT_EQ(shortFrame.planes[0].size, 100u);
  EXPECT_EQ(old.held, 2);
  // Holding is the reader's to count only as far as its room for records goes.
  old.published = 6;
  ZxFrame third;
  ASSERT_EQ(zx_frame_reader_take(&reader, ZX_TAKE_NEXT, &third), ZX_S_OK);
  old.published = 7;
  ZxFrame fourth;
  EXPECT_EQ(zx_frame_reader_take(&reader, ZX_TAKE_NEXT, &fourth), ZX_E_FAIL);

  zx_frame_reader_close(&reader);
  EXPECT_EQ(old.refs, 1);
  zx_frame_reader_close(&reader);  // twice is nothing
  EXPECT_EQ(old.refs, 1);
}

TEST(FrameReader, AStreamWithoutFramesIsRefusedAndLeavesTheReaderClosed) {
  ZxMediaStream stream{};
  stream.mediaType = ZX_MEDIA_VIDEO_STREAM;
  stream.format = ZX_FORMAT_YUY2;
  stream.size = static_cast<uint32_t>(offsetof(ZxMediaStream, frames));  // too short for frames
  OldSource old;
  old.iface.vtbl = &kOldSlots;
  stream.frames = &old.iface;
  ZxFrameReader reader;
  EXPECT_EQ(zx_frame_reader_open(&reader, &stream, nullptr, nullptr), ZX_E_FAIL);
  EXPECT_EQ(old.refs, 1);
  ZxFrame f;
  EXPECT_EQ(zx_frame_reader_take(&reader, ZX_TAKE_NEXT, &f), ZX_E_FAIL);
  zx_frame_reader_close(&reader);
}

}  // namespace

namespace {

// A ring whose owner set no format (as card managers written before SDK 1.2 set them up) hands
// out frames of format 0: the reader reads them as the stream record says, and a recorder or
// preview built on it sees the record's format and planes.
TEST(FrameReader, AFrameOfNoFormatIsReadAsTheStreamRecordSays) {
  constexpr int32_t kW = 320, kH = 240, kStride = 384;
  constexpr uint32_t kBytes = kStride * kH * 3 / 2;
  ZxFrameRing* ring = zx_frame_ring_create(0, kBytes);
  ASSERT_NE(ring, nullptr);
  ZxMediaStream stream{};
  stream.mediaType = ZX_MEDIA_VIDEO_STREAM;
  stream.format = ZX_FORMAT_I420;
  stream.size = sizeof stream;
  stream.width = kW;
  stream.height = kH;
  stream.stride = kStride;
  stream.frames = zx_frame_ring_source(ring);
  ZxFrameReader reader;
  ASSERT_EQ(zx_frame_reader_open(&reader, &stream, nullptr, nullptr), ZX_S_OK);
  ASSERT_TRUE(zx_frame_reader_is_1_2(&reader));
  zx_frame_ring_begin(ring);
  zx_frame_ring_publish(ring, zx_monotonic_ns(), kBytes, kStride);
  ZxFrame f;
  ASSERT_EQ(zx_frame_reader_take(&reader, ZX_TAKE_NEXT, &f), ZX_S_OK);
  EXPECT_EQ(f.format, ZX_FORMAT_I420);
  EXPECT_EQ(f.width, kW);
  EXPECT_EQ(f.height, kH);
  EXPECT_EQ(f.flags & ZX_FRAME_ERROR, 0u);
  ASSERT_EQ(f.planeCount, 3u);
  EXPECT_EQ(f.planes[1].offset, static_cast<uint32_t>(kStride * kH));
  EXPECT_EQ(f.planes[1].stride, kStride / 2);
  EXPECT_EQ(f.planes[2].data, static_cast<const unsigned char*>(f.data) + kStride * kH + kStride / 2 * kH / 2);
  EXPECT_EQ(zx_frame_reader_give_back(&reader, &f), ZX_S_OK);
  zx_frame_reader_close(&reader);
  zx_frame_ring_release(ring);
}

}  // namespace
