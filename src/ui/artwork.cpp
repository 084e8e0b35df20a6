#include "ui/artwork.h"

#include <QPainter>

namespace zantrix::ui {

// Placeholder drawing until the artwork lands: every image a plain square.
QPixmap ImageStrip(int bitmapId, qreal devicePixelRatio) {
  if (bitmapId != kBitmapNormal && bitmapId != kBitmapHot) return {};
  QPixmap strip(QSize(kStripImages * kStripImageSize, kStripImageSize) * devicePixelRatio);
  strip.setDevicePixelRatio(devicePixelRatio);
  strip.fill(Qt::transparent);
  return strip;
}

QPixmap StripImage(int bitmapId, int index, qreal devicePixelRatio) {
  QPixmap strip = ImageStrip(bitmapId, devicePixelRatio);
  if (strip.isNull() || index < 0 || index >= kStripImages) return {};
  QPixmap one = strip.copy(QRect(QPoint(int(index * kStripImageSize * devicePixelRatio), 0),
                                 QSize(kStripImageSize, kStripImageSize) * devicePixelRatio));
  one.setDevicePixelRatio(devicePixelRatio);
  return one;
}

QIcon ProgramIcon() { return QIcon(StripImage(kBitmapHot, kImageCapture, 2.0)); }

ImageList ImageList::Load(int bitmapId) {
  ImageList list;
  list.bitmapId_ = bitmapId;
  list.strip_ = ImageStrip(bitmapId, 1.0);
  return list;
}

int ImageList::count() const { return isNull() ? 0 : kStripImages; }

QIcon ImageList::Icon(int index) const {
  if (isNull() || index < 0 || index >= kStripImages) return {};
  QIcon icon;
  for (qreal ratio : {1.0, 2.0}) icon.addPixmap(StripImage(bitmapId_, index, ratio));
  return icon;
}

}  // namespace zantrix::ui
