// Pictures to and from the frames our card managers publish: 4:2:2 YUY2 (BT.601, video
// range), which is what a capture card's decoder delivers. Also the frame source a demo filter
// or plug-in takes its frames from, found through the media convention alone.
#pragma once

#include <QImage>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>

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

// A YUY2 frame as a picture, every step-th pixel and line (1 full size, 2 half); a null
// picture for a frame without data.
inline QImage Yuy2ToImage(const void* data, int width, int height, int stride, int step) {
  if (!data) return QImage();
  const int w = width / step, h = height / step;
  QImage image(w, h, QImage::Format_RGB32);
  auto clip = [](int v) { return std::clamp(v, 0, 255); };
  for (int y = 0; y < h; ++y) {
    const auto* line = static_cast<const unsigned char*>(data) + static_cast<ptrdiff_t>(y) * step * stride;
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < w; ++x) {
      const int sx = x * step;
      const unsigned char* pair = line + (sx / 2) * 4;
      const int c = (sx % 2 ? pair[2] : pair[0]) - 16, d = pair[1] - 128, e = pair[3] - 128;
      out[x] = qRgb(clip((298 * c + 409 * e + 128) >> 8), clip((298 * c - 100 * d - 208 * e + 128) >> 8),
                    clip((298 * c + 516 * d + 128) >> 8));
    }
  }
  return image;
}

// A subscription to the video frames behind a media descriptor, when it offers them: the
// source is held with a reference of our own while subscribed. A frame handed out without
// data (another card manager's mistake) is given back unread and counted.
class VideoFrames {
 public:
  VideoFrames() = default;
  VideoFrames(const VideoFrames&) = delete;
  VideoFrames& operator=(const VideoFrames&) = delete;
  ~VideoFrames() { Reset(); }

  // True when d is a YUY2 stream with a frame source we could subscribe to.
  bool Attach(const zx::MediaDescriptor* d) {
    Reset();
    const zx::MediaStream* s = zx::AsMediaStream(d);
    ZxFrameSource* src = zx::CFramesOf(s);
    if (!src || zx::MediaKind(s->mediaType) != zx::kMediaVideo || s->format != zx::kFormatYuy2 || s->width <= 0 ||
        s->height <= 0 || s->stride < s->width * 2)
      return false;
    int32_t fd = -1;
    if (src->vtbl->Subscribe(src, nullptr, nullptr, &id_, &fd) != zx::S_OK) return false;
    src->vtbl->AddRef(src);
    source_ = src;
    width_ = s->width;
    height_ = s->height;
    const char* name = zx::NameOf(s);
    name_ = name ? name : "the card manager";
    return true;
  }
  void Reset() {
    if (!source_) return;
    source_->vtbl->Unsubscribe(source_, id_);
    source_->vtbl->Release(source_);
    source_ = nullptr;
  }
  bool attached() const { return source_ != nullptr; }

  // The newest frame as a picture (every step-th pixel); null when there is none yet.
  QImage Newest(int step, uint64_t* sequence = nullptr) {
    ZxFrame11 f{};
    if (!source_ || source_->vtbl->NewestFrame(source_, id_, &f) != zx::S_OK) return QImage();
    QImage image;
    if (!f.data)
      withoutData_.fetch_add(1, std::memory_order_relaxed);
    else if (f.size >= static_cast<uint32_t>(f.stride) * static_cast<uint32_t>(height_) && f.stride >= width_ * 2)
      image = Yuy2ToImage(f.data, width_, height_, f.stride, step);
    source_->vtbl->ReleaseFrame(source_, id_, &f);
    if (sequence) *sequence = f.sequence;
    return image;
  }
  ZxFrameStats Stats() const {
    ZxFrameStats s{};
    if (source_) source_->vtbl->GetStats(source_, id_, &s);
    return s;
  }
  // Frames taken that came without data, since this object was made.
  uint64_t withoutData() const { return withoutData_.load(std::memory_order_relaxed); }
  // The stream's name for log lines ("the card manager" when it gives none).
  const std::string& name() const { return name_; }

 private:
  ZxFrameSource* source_ = nullptr;  // called as C (see CFramesOf)
  int32_t id_ = -1;
  int width_ = 0, height_ = 0;
  std::atomic<uint64_t> withoutData_{0};  // read on other threads (Halt) too
  std::string name_;
};

}  // namespace zantrix::demo
