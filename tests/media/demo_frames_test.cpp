// The demo's preview draws any card manager's frames as their planes lie: the test card of
// c_plane_picture.h in each format the preview takes, its lines padded and its chroma planes
// apart, drawn full size and compared pixel by pixel; and the preview offers those formats.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "c_plane_picture.h"
#include "demo/common/demo_frames.h"
#include "media_test_util.h"

namespace zantrix::media_test {
namespace {

constexpr int kW = 64, kH = 48, kPad = 24, kGap = 512;

// The test card as a frame of format, each line kPad bytes longer than its pixels and each
// plane kGap bytes after the one before.
struct TestFrame {
  std::vector<unsigned char> bytes;
  ZxFrame frame{};
};
TestFrame Make(int32_t format) {
  TestFrame t;
  ZxFrame& f = t.frame;
  f.format = format;
  f.width = kW;
  f.height = kH;
  const bool planar = format == zx::kFormatI420 || format == zx::kFormatNv12;
  f.planeCount = format == zx::kFormatI420 ? 3 : planar ? 2 : 1;
  const int line0 = format == zx::kFormatBgra ? kW * 4 : planar ? kW : kW * 2;
  const int lineC = format == zx::kFormatNv12 ? kW : kW / 2;
  uint32_t at = 0;
  for (uint32_t p = 0; p < f.planeCount; ++p) {
    f.planes[p].offset = at;
    f.planes[p].stride = (p == 0 ? line0 : lineC) + kPad;
    f.planes[p].size = static_cast<uint32_t>(f.planes[p].stride * (p == 0 ? kH : kH / 2));
    at += f.planes[p].size + kGap;
  }
  t.bytes.assign(at, 0x55);
  auto row = [&](uint32_t p, int y) { return t.bytes.data() + f.planes[p].offset + y * f.planes[p].stride; };
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      unsigned char* line = row(0, y);
      if (format == zx::kFormatBgra) {
        for (int b = 0; b < 4; ++b) line[x * 4 + b] = cpp_bgra(x, y, kW, kH, b);
      } else if (!planar) {
        const bool yuy2 = format == zx::kFormatYuy2;
        line[x * 2 + (yuy2 ? 0 : 1)] = cpp_y(x, y, kW, kH);
        line[x * 2 + (yuy2 ? 1 : 0)] = x % 2 ? cpp_v(x - 1, y, kW, kH) : cpp_u(x, y, kW, kH);
      } else {
        line[x] = cpp_y(x, y, kW, kH);
        if (x % 2 || y % 2) continue;
        if (format == zx::kFormatNv12) {
          row(1, y / 2)[x] = cpp_u(x, y, kW, kH);
          row(1, y / 2)[x + 1] = cpp_v(x, y, kW, kH);
        } else {
          row(1, y / 2)[x / 2] = cpp_u(x, y, kW, kH);
          row(2, y / 2)[x / 2] = cpp_v(x, y, kW, kH);
        }
      }
    }
  f.data = t.bytes.data();
  f.bytes = static_cast<uint32_t>(t.bytes.size());
  for (uint32_t p = 0; p < f.planeCount; ++p) f.planes[p].data = t.bytes.data() + f.planes[p].offset;
  return t;
}

// The colour of the test card's pixel, as BT.601 (video range) makes it of Y, U and V.
QRgb Want(int32_t format, int x, int y) {
  if (format == zx::kFormatBgra)
    return qRgb(cpp_bgra(x, y, kW, kH, 2), cpp_bgra(x, y, kW, kH, 1), cpp_bgra(x, y, kW, kH, 0));
  const int sx = x - x % 2, sy = format == zx::kFormatI420 || format == zx::kFormatNv12 ? y - y % 2 : y;
  const int c = cpp_y(x, y, kW, kH) - 16, d = cpp_u(sx, sy, kW, kH) - 128, e = cpp_v(sx, sy, kW, kH) - 128;
  auto clip = [](int v) { return std::clamp(v, 0, 255); };
  return qRgb(clip((298 * c + 409 * e + 128) >> 8), clip((298 * c - 100 * d - 208 * e + 128) >> 8),
              clip((298 * c + 516 * d + 128) >> 8));
}

TEST(DemoFrames, EachFormatIsDrawnFromItsPlanesAsTheyLie) {
  const struct {
    const char* name;
    int32_t format;
  } formats[] = {{"YUY2", zx::kFormatYuy2},
                 {"UYVY", zx::kFormatUyvy},
                 {"NV12", zx::kFormatNv12},
                 {"I420", zx::kFormatI420},
                 {"BGRA", zx::kFormatBgra}};
  for (const auto& f : formats) {
    SCOPED_TRACE(f.name);
    const TestFrame t = Make(f.format);
    const QImage image = demo::FrameToImage(t.frame, 1);
    ASSERT_EQ(image.width(), kW);
    ASSERT_EQ(image.height(), kH);
    int wrong = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) wrong += image.pixel(x, y) != Want(f.format, x, y);
    EXPECT_EQ(wrong, 0) << "pixels drawn other than the card";
    const QImage half = demo::FrameToImage(t.frame, 2);
    EXPECT_EQ(half.size(), QSize(kW / 2, kH / 2));
    EXPECT_EQ(half.pixel(5, 7), Want(f.format, 10, 14));
  }
}

TEST(DemoFrames, AFrameWhosePlanesDoNotFitItsFormatIsNotDrawn) {
  TestFrame t = Make(zx::kFormatI420);
  ZxFrame short1 = t.frame;
  short1.planes[2].size = 10;  // the V plane ends early
  EXPECT_TRUE(demo::FrameToImage(short1, 1).isNull());
  ZxFrame narrow = t.frame;
  narrow.planes[0].stride = kW - 1;
  EXPECT_TRUE(demo::FrameToImage(narrow, 1).isNull());
  ZxFrame two = t.frame;
  two.planeCount = 1;
  EXPECT_TRUE(demo::FrameToImage(two, 1).isNull());
  ZxFrame mjpg = t.frame;
  mjpg.format = zx::kFormatMjpg;
  EXPECT_TRUE(demo::FrameToImage(mjpg, 1).isNull());
}

TEST(DemoFrames, ThePreviewTakesEveryFormatItDraws) {
  Module preview(BinModule("Filters", "DemoPreview"));
  ASSERT_TRUE(preview.ok());
  for (const int32_t format : {zx::kFormatYuy2, zx::kFormatUyvy, zx::kFormatNv12, zx::kFormatI420, zx::kFormatBgra})
    EXPECT_TRUE(preview.Takes(zx::kMediaVideoStream, format)) << format;
}

}  // namespace
}  // namespace zantrix::media_test
