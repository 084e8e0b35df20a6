// Pictures to and from frames: our card managers publish 4:2:2 YUY2 (BT.601, video range),
// which is what a capture card's decoder delivers; any card manager's frames in YUY2, UYVY,
// NV12, I420 or BGRA are drawn as their planes lie. Also the frame source a demo filter or
// plug-in takes its frames from, found through the media convention alone, read with the
// SDK's ZxFrameReader (SDK 1.1 and 1.2 sources alike).
#pragma once

#include <QImage>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>

#include "zantrix/frame_reader.h"
#include "zantrix/media.h"

namespace zantrix::demo {

// image (any size) into dst, width x height at stride bytes a line; both widths even.
inline void ImageToYuy2(const QImage& image, unsigned char* dst, int width, int height, int stride) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < height && y < rgb.height(); ++y) {
    const auto* src = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    unsigned char* out = dst + static_cast<ptrdiff_t>(y) * stride;
    for (int x = 0; x + 1 < width && x + 1 < rgb.width(); x += 2, out += 4) {
      const QRgb a = src[x], b = src[x + 1];
      auto luma = [](QRgb c) { return ((66 * qRed(c) + 129 * qGreen(c) + 25 * qBlue(c) + 128) >> 8) + 16; };
      const int r = (qRed(a) + qRed(b)) / 2, g = (qGreen(a) + qGreen(b)) / 2, bl = (qBlue(a) + qBlue(b)) / 2;
      out[0] = static_cast<unsigned char>(luma(a));
      out[1] = static_cast<unsigned char>(((-38 * r - 74 * g + 112 * bl + 128) >> 8) + 128);
      out[2] = static_cast<unsigned char>(luma(b));
      out[3] = static_cast<unsigned char>(((112 * r - 94 * g - 18 * bl + 128) >> 8) + 128);
    }
  }
}

// Whether a frame's planes are those its format needs, each long enough for its lines.
inline bool PlanesFit(const ZxFrame& f) {
  const uint32_t count = f.format == zx::kFormatI420 ? 3 : f.format == zx::kFormatNv12 ? 2 : 1;
  if (!f.data || f.planeCount != count || f.width <= 0 || f.height <= 0) return false;
  for (uint32_t p = 0; p < count; ++p) {
    const int64_t w = f.width, line = f.format == zx::kFormatBgra                                  ? w * 4
                                      : f.format == zx::kFormatYuy2 || f.format == zx::kFormatUyvy ? w * 2
                                      : p == 0                                                     ? w
                                      : f.format == zx::kFormatNv12                                ? (w + 1) / 2 * 2
                                                                                                   : (w + 1) / 2;
    const int64_t lines = p == 0 ? f.height : (int64_t{f.height} + 1) / 2;
    if (!f.planes[p].data || f.planes[p].stride < line ||
        static_cast<int64_t>(f.planes[p].size) < int64_t{f.planes[p].stride} * (lines - 1) + line)
      return false;
  }
  return true;
}

// A frame as a picture, every step-th pixel and line (1 full size, 2 half), each plane read
// at its own stride; a null picture for a frame without data or of another format.
inline QImage FrameToImage(const ZxFrame& f, int step) {
  const bool known = f.format == zx::kFormatYuy2 || f.format == zx::kFormatUyvy || f.format == zx::kFormatNv12 ||
                     f.format == zx::kFormatI420 || f.format == zx::kFormatBgra;
  if (!known || !PlanesFit(f) || step < 1) return QImage();
  const int w = f.width / step, h = f.height / step;
  QImage image(w, h, QImage::Format_RGB32);
  auto clip = [](int v) { return std::clamp(v, 0, 255); };
  auto plane = [&](int p, int line) {
    return static_cast<const unsigned char*>(f.planes[p].data) + static_cast<ptrdiff_t>(line) * f.planes[p].stride;
  };
  for (int y = 0; y < h; ++y) {
    const int sy = y * step;
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < w; ++x) {
      const int sx = x * step;
      int luma = 0, u = 128, v = 128;
      switch (f.format) {
        case zx::kFormatBgra: {
          const unsigned char* px = plane(0, sy) + sx * 4;
          out[x] = qRgb(px[2], px[1], px[0]);
          continue;
        }
        case zx::kFormatYuy2: {
          const unsigned char* pair = plane(0, sy) + (sx / 2) * 4;
          luma = sx % 2 ? pair[2] : pair[0], u = pair[1], v = pair[3];
          break;
        }
        case zx::kFormatUyvy: {
          const unsigned char* pair = plane(0, sy) + (sx / 2) * 4;
          luma = sx % 2 ? pair[3] : pair[1], u = pair[0], v = pair[2];
          break;
        }
        case zx::kFormatNv12: {
          const unsigned char* uv = plane(1, sy / 2) + (sx / 2) * 2;
          luma = plane(0, sy)[sx], u = uv[0], v = uv[1];
          break;
        }
        default:  // I420
          luma = plane(0, sy)[sx], u = plane(1, sy / 2)[sx / 2], v = plane(2, sy / 2)[sx / 2];
      }
      const int c = luma - 16, d = u - 128, e = v - 128;
      out[x] = qRgb(clip((298 * c + 409 * e + 128) >> 8), clip((298 * c - 100 * d - 208 * e + 128) >> 8),
                    clip((298 * c + 516 * d + 128) >> 8));
    }
  }
  return image;
}

// A YUY2 frame as a picture (FrameToImage for one packed plane).
inline QImage Yuy2ToImage(const void* data, int width, int height, int stride, int step) {
  ZxFrame f{};
  f.data = data;
  f.format = zx::kFormatYuy2;
  f.width = width;
  f.height = height;
  f.planeCount = 1;
  f.planes[0].data = data;
  f.planes[0].stride = stride;
  f.planes[0].size = static_cast<uint32_t>(stride * height);
  return FrameToImage(f, step);
}

// A subscription to the video frames behind a media descriptor, when it offers them in a
// format FrameToImage draws: the source is held by the reader while subscribed. Each frame
// says its own format, size and planes, so a format that changes while capturing is drawn as
// it comes. A frame handed out without data (another card manager's mistake) is given back
// unread and counted.
class VideoFrames {
 public:
  VideoFrames() = default;
  VideoFrames(const VideoFrames&) = delete;
  VideoFrames& operator=(const VideoFrames&) = delete;
  ~VideoFrames() { Reset(); }

  static bool Drawn(int32_t format) {
    return format == zx::kFormatYuy2 || format == zx::kFormatUyvy || format == zx::kFormatNv12 ||
           format == zx::kFormatI420 || format == zx::kFormatBgra;
  }

  // True when d is a video stream of a format we draw with a frame source we could subscribe to.
  bool Attach(const zx::MediaDescriptor* d) {
    Reset();
    const zx::MediaStream* s = zx::AsMediaStream(d);
    if (!zx::FramesOf(s) || zx::MediaKind(s->mediaType) != zx::kMediaVideo || !Drawn(s->format) || s->width <= 0 ||
        s->height <= 0)
      return false;
    if (zx_frame_reader_open(&reader_, reinterpret_cast<const ZxMediaStream*>(s), nullptr, nullptr) != zx::S_OK)
      return false;
    attached_ = true;
    const char* name = zx::NameOf(s);
    name_ = name ? name : "the card manager";
    return true;
  }
  void Reset() {
    if (!attached_) return;
    zx_frame_reader_close(&reader_);
    attached_ = false;
  }
  bool attached() const { return attached_; }

  // The newest frame as a picture (every step-th pixel); null when there is none yet.
  QImage Newest(int step, uint64_t* sequence = nullptr) {
    ZxFrame f{};
    if (!attached_ || zx_frame_reader_take(&reader_, ZX_TAKE_NEWEST, &f) != zx::S_OK) return QImage();
    QImage image;
    if (!f.data)
      withoutData_.fetch_add(1, std::memory_order_relaxed);
    else
      image = FrameToImage(f, step);
    zx_frame_reader_give_back(&reader_, &f);
    if (sequence) *sequence = f.sequence;
    return image;
  }
  ZxFrameStats Stats() const {
    ZxFrameStats s{};
    if (attached_) zx_frame_reader_stats(&reader_, &s);
    return s;
  }
  // Frames taken that came without data, since this object was made.
  uint64_t withoutData() const { return withoutData_.load(std::memory_order_relaxed); }
  // The stream's name for log lines ("the card manager" when it gives none).
  const std::string& name() const { return name_; }

 private:
  mutable ZxFrameReader reader_{};  // its stats are read from const members too
  bool attached_ = false;
  std::atomic<uint64_t> withoutData_{0};  // read on other threads (Halt) too
  std::string name_;
};

}  // namespace zantrix::demo
