#include "ui/artwork.h"

#include <QIconEngine>
#include <QImage>
#include <QLinearGradient>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>
#include <functional>

namespace zantrix::ui {
namespace {

// Every image is drawn on a 16 x 16 grid of logical pixels. One-pixel lines sit on half
// coordinates, so they cover whole device pixels at ratio 1 and at every whole ratio above.

// The normal strip is the calmer one; the hot strip, shown under the mouse, is brighter and
// more saturated.
QColor Tone(QColor base, bool hot) {
  float h, s, v, a;
  base.getHsvF(&h, &s, &v, &a);
  const bool grey = s < 0.15f;  // greys stay grey: only their brightness changes
  if (hot) {
    if (!grey) s = std::min(1.0f, s * 1.15f + 0.08f);
    v = std::min(1.0f, v * 1.12f + 0.06f);
  } else {
    if (!grey) s *= 0.82f;
    v *= 0.92f;
  }
  return QColor::fromHsvF(h < 0 ? 0 : h, s, v, a);
}

struct Ink {
  bool hot;
  QColor operator()(int rgb) const { return Tone(QColor::fromRgb(QRgb(rgb)), hot); }
};

QPen Line(QColor color, qreal width = 1.0) {
  QPen pen(color, width);
  pen.setJoinStyle(Qt::MiterJoin);
  pen.setCapStyle(Qt::SquareCap);
  return pen;
}

QPen RoundLine(QColor color, qreal width) {
  QPen pen(color, width);
  pen.setJoinStyle(Qt::RoundJoin);
  pen.setCapStyle(Qt::RoundCap);
  return pen;
}

// 5: a folder, the home page's group items.
void DrawFolder(QPainter& p, Ink ink) {
  QColor edge = ink(0x9A6B12);
  QPainterPath back;
  back.moveTo(1.5, 13.5);
  back.lineTo(1.5, 3.5);
  back.lineTo(5.5, 3.5);
  back.lineTo(7.0, 5.0);
  back.lineTo(14.5, 5.0);
  back.lineTo(14.5, 13.5);
  back.closeSubpath();
  p.setPen(Line(edge));
  p.setBrush(ink(0xE0A830));
  p.drawPath(back);
  QLinearGradient front(0, 7, 0, 14);
  front.setColorAt(0, ink(0xFFE58A));
  front.setColorAt(1, ink(0xF2C04A));
  p.setBrush(front);
  p.drawRect(QRectF(1.5, 7.5, 13, 6));
}

// 20: a chip, a component in a page tree.
void DrawChip(QPainter& p, Ink ink) {
  p.setPen(Qt::NoPen);
  p.setBrush(ink(0x7F8A96));
  for (int k = 0; k < 3; ++k) {
    qreal at = 4.5 + 3 * k;                  // pin centres 5, 8, 11
    p.drawRect(QRectF(at - 0.5, 1, 1, 3));   // top
    p.drawRect(QRectF(at - 0.5, 12, 1, 3));  // bottom
    p.drawRect(QRectF(1, at - 0.5, 3, 1));   // left
    p.drawRect(QRectF(12, at - 0.5, 3, 1));  // right
  }
  QLinearGradient body(0, 4, 0, 12);
  body.setColorAt(0, ink(0x3E5C76));
  body.setColorAt(1, ink(0x22364A));
  p.setPen(Line(ink(0x142230)));
  p.setBrush(body);
  p.drawRect(QRectF(3.5, 3.5, 9, 9));
  p.setPen(Qt::NoPen);
  p.setBrush(ink(0x7FD0FF));
  p.drawEllipse(QPointF(6, 6), 1.1, 1.1);
}

// 22: a clapperboard, Capture.
void DrawClapperboard(QPainter& p, Ink ink) {
  QColor dark = ink(0x2A2A2E), light = ink(0xF4F4F4), edge = ink(0x101012);
  // The board.
  p.setPen(Line(edge));
  p.setBrush(dark);
  p.drawRect(QRectF(1.5, 8.5, 13, 6));
  p.setPen(Qt::NoPen);
  p.setBrush(ink(0xD04040));
  p.drawRect(QRectF(3, 10.5, 4, 1.5));
  p.setBrush(light);
  p.drawRect(QRectF(3, 12.5, 8, 1));
  // The stripes of the lower jaw and of the opened clapper.
  auto striped = [&](const QPolygonF& shape) {
    p.save();
    QPainterPath clip;
    clip.addPolygon(shape);
    clip.closeSubpath();
    p.setClipPath(clip, Qt::IntersectClip);
    p.fillPath(clip, light);
    p.setPen(QPen(dark, 2.0));
    for (qreal x = -8; x < 22; x += 4.4) p.drawLine(QPointF(x, 16), QPointF(x + 7, -2));
    p.restore();
    p.setPen(Line(edge));
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(shape);
  };
  striped(QPolygonF({QPointF(1.5, 6.5), QPointF(14.5, 6.5), QPointF(14.5, 8.5), QPointF(1.5, 8.5)}));
  // Hinged at the left and opened; the top stays inside the image.
  QTransform open;
  open.translate(1.5, 6.0);
  open.rotate(-15);
  striped(open.map(QPolygonF({QPointF(0, -2.7), QPointF(12.5, -2.7), QPointF(12.5, 0), QPointF(0, 0)})));
}

// 24: a check mark, Apply.
void DrawCheck(QPainter& p, Ink ink) {
  QPolygonF mark({QPointF(3.2, 8.6), QPointF(6.6, 12.0), QPointF(12.9, 4.2)});
  p.setBrush(Qt::NoBrush);
  p.setPen(RoundLine(ink(0x1D6B22), 3.6));
  p.drawPolyline(mark);
  p.setPen(RoundLine(ink(0x3DBA43), 2.0));
  p.drawPolyline(mark);
}

// 25: a cross, Close.
void DrawCross(QPainter& p, Ink ink) {
  const QLineF strokes[] = {QLineF(4.2, 4.2, 11.8, 11.8), QLineF(11.8, 4.2, 4.2, 11.8)};
  p.setPen(RoundLine(ink(0x8A1616), 3.6));
  for (const QLineF& s : strokes) p.drawLine(s);
  p.setPen(RoundLine(ink(0xE53935), 2.0));
  for (const QLineF& s : strokes) p.drawLine(s);
}

// 26: a circular arrow, Default.
void DrawCircularArrow(QPainter& p, Ink ink) {
  const QPointF centre(8, 8.5);
  const qreal radius = 4.8;
  const qreal startDeg = 110, sweepDeg = 270;  // counter-clockwise from upper left round to the right
  QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
  QPainterPath arc;
  arc.arcMoveTo(box, startDeg);
  arc.arcTo(box, startDeg, sweepDeg);
  p.setBrush(Qt::NoBrush);
  p.setPen(RoundLine(ink(0x134A8A), 3.4));
  p.drawPath(arc);
  p.setPen(RoundLine(ink(0x2F80D8), 1.8));
  p.drawPath(arc);
  // The head, pointing on along the arc.
  qreal end = qDegreesToRadians(startDeg + sweepDeg);
  QPointF tip = centre + QPointF(radius * std::cos(end), -radius * std::sin(end));
  QPointF along(-std::sin(end), -std::cos(end));  // direction of travel on screen
  QPointF out(std::cos(end), -std::sin(end));     // away from the centre
  QPolygonF head({tip + along * 3.6, tip + out * 3.3 - along * 0.5, tip - out * 3.3 - along * 0.5});
  p.setPen(Line(ink(0x134A8A), 0.8));
  p.setBrush(ink(0x2F80D8));
  p.drawPolygon(head);
}

// A small window: frame, title bar, client area.
void DrawWindow(QPainter& p, Ink ink, const QRectF& frame) {
  p.setPen(Line(ink(0x1E3F73)));
  p.setBrush(ink(0xFDFDFD));
  p.drawRect(frame);
  p.setPen(Qt::NoPen);
  QLinearGradient title(frame.left(), 0, frame.right(), 0);
  title.setColorAt(0, ink(0x2D6CC0));
  title.setColorAt(1, ink(0x6FA8EA));
  p.setBrush(title);
  p.drawRect(QRectF(frame.left() + 0.5, frame.top() + 0.5, frame.width() - 1, 2));
}

// 27: cascaded windows.
void DrawCascade(QPainter& p, Ink ink) {
  DrawWindow(p, ink, QRectF(1.5, 1.5, 9, 7));
  DrawWindow(p, ink, QRectF(3.5, 4.5, 9, 7));
  DrawWindow(p, ink, QRectF(5.5, 7.5, 9, 7));
}

// 28: two windows stacked one above the other.
void DrawStacked(QPainter& p, Ink ink) {
  DrawWindow(p, ink, QRectF(1.5, 1.5, 13, 6));
  DrawWindow(p, ink, QRectF(1.5, 8.5, 13, 6));
}

// 29: one window split into a grid of four panes.
void DrawGrid(QPainter& p, Ink ink) {
  DrawWindow(p, ink, QRectF(1.5, 1.5, 13, 13));
  p.setPen(Line(ink(0x1E3F73)));
  p.drawLine(QPointF(8.5, 3.5), QPointF(8.5, 14.5));
  p.drawLine(QPointF(1.5, 8.5), QPointF(14.5, 8.5));
  p.setPen(Qt::NoPen);
  p.setBrush(ink(0xDCE8F7));
  p.drawRect(QRectF(2, 4, 6, 4));
  p.drawRect(QRectF(9, 9, 5, 5));
}

using ImageDrawer = void (*)(QPainter&, Ink);

ImageDrawer DrawerFor(int index) {
  switch (index) {
    case kImageTreeFolder: return DrawFolder;
    case kImageTreeItem: return DrawChip;
    case kImageCapture: return DrawClapperboard;
    case kImageApply: return DrawCheck;
    case kImageClose: return DrawCross;
    case kImageDefault: return DrawCircularArrow;
    case kImageCascade: return DrawCascade;
    case kImageStacked: return DrawStacked;
    case kImageGrid: return DrawGrid;
    default: return nullptr;  // no picture of its own: transparent
  }
}

bool IsStrip(int bitmapId) { return bitmapId == kBitmapNormal || bitmapId == kBitmapHot; }

// Draws image index of the strip into the 16 x 16 square at the painter's origin, scaled to
// side logical pixels. The mask rule of the strips takes the top-left pixel's colour as
// transparent, so that pixel is always cleared.
void PaintStripImage(QPainter& p, int bitmapId, int index, qreal side) {
  ImageDrawer draw = DrawerFor(index);
  if (!draw) return;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(side / kStripImageSize, side / kStripImageSize);
  p.setClipRect(QRectF(0, 0, kStripImageSize, kStripImageSize), Qt::IntersectClip);
  draw(p, Ink{bitmapId == kBitmapHot});
  p.setCompositionMode(QPainter::CompositionMode_Clear);
  p.fillRect(QRectF(0, 0, 1, 1), Qt::transparent);
  p.restore();
}

// Icon 128: a capture card with its edge connector and a lens with a play mark. Below 24
// device pixels the connector fingers, traces and lens rim would be mush, so the small icon
// keeps the card, one gold bar and a bold lens.
void PaintProgramIcon(QPainter& p, qreal side, qreal devicePixels) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(side / 64.0, side / 64.0);  // drawn on a 64 x 64 grid
  const bool small = devicePixels < 24;
  const qreal px = 64.0 / devicePixels;  // one device pixel in grid units
  // Outlines: one device pixel in the small icon, a fixed weight in the big ones.
  auto outline = [&](qreal bigWidth) { return small ? px : bigWidth; };

  // Gold edge connector below the card.
  QLinearGradient gold(0, 48, 0, 60);
  gold.setColorAt(0, QColor(0xF6D36B));
  gold.setColorAt(1, QColor(0xB8861B));
  p.setPen(Qt::NoPen);
  if (small) {
    p.setBrush(QColor(0xD9A82E));
    p.drawRect(QRectF(16, 48, 32, 12));
  } else {
    p.setBrush(QColor(0x0E4A36));
    p.drawRect(QRectF(12, 48, 40, 5));
    p.setBrush(gold);
    const int fingers = devicePixels >= 48 ? 9 : 6;
    const qreal pitch = 36.0 / fingers;
    for (int i = 0; i < fingers; ++i) p.drawRect(QRectF(14 + i * pitch + pitch * 0.15, 50, pitch * 0.7, 10));
  }

  // The card.
  QLinearGradient board(0, 8, 0, 52);
  board.setColorAt(0, QColor(0x2FA36B));
  board.setColorAt(1, QColor(0x126B44));
  p.setPen(QPen(QColor(0x0B3D28), outline(2.0)));
  p.setBrush(board);
  const QRectF card = small ? QRectF(2, 8, 60, 42) : QRectF(4, 8, 56, 43);
  p.drawRoundedRect(card, small ? 4 : 6, small ? 4 : 6);
  if (!small) {
    // A few traces and a bracket tab, so it reads as a card and not as a box.
    p.setPen(QPen(QColor(0x7CE0AE), 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(10, 16), QPointF(18, 16));
    p.drawLine(QPointF(10, 21), QPointF(15, 21));
    p.drawLine(QPointF(46, 42), QPointF(54, 42));
    p.drawLine(QPointF(49, 37), QPointF(54, 37));
    p.setPen(QPen(QColor(0x0B3D28), 1.5));
    p.setBrush(QColor(0xC9D1D9));
    p.drawRect(QRectF(50, 12, 6, 10));
  }

  // The lens with a play mark.
  const QPointF centre(small ? 32 : 31, 29.5);
  const qreal r = small ? 17 : 15;
  QRadialGradient glass(centre - QPointF(r * 0.35, r * 0.35), r * 1.4);
  glass.setColorAt(0, QColor(0x6EC6FF));
  glass.setColorAt(0.6, QColor(0x1E6FD9));
  glass.setColorAt(1, QColor(0x0B2E6B));
  p.setPen(QPen(QColor(0x0A1A33), outline(3.0)));
  p.setBrush(glass);
  p.drawEllipse(centre, r, r);
  if (!small) {
    p.setPen(QPen(QColor(0xD8E6F5), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(centre, r - 3.2, r - 3.2);
  }
  const qreal t = r * (small ? 0.6 : 0.55);
  QPolygonF play({centre + QPointF(-t * 0.6, -t), centre + QPointF(t * 1.05, 0), centre + QPointF(-t * 0.6, t)});
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xFFFFFF));
  p.drawPolygon(play);
  p.restore();
}

// Greyed and faded, as a disabled button shows its image.
QImage Disabled(QImage image) {
  image = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      int grey = 128 + qGray(line[x]) / 2;
      line[x] = qRgba(grey, grey, grey, qAlpha(line[x]) * 5 / 8);
    }
  }
  return image;
}

// Draws on demand at the size and pixel density asked for, so icons stay sharp on every
// screen instead of being scaled from one bitmap.
class ArtworkIconEngine final : public QIconEngine {
 public:
  // Paints into a square of side logical pixels that covers devicePixels device pixels.
  using Painter = std::function<void(QPainter&, QIcon::Mode, qreal side, qreal devicePixels)>;

  ArtworkIconEngine(Painter painter, QList<QSize> sizes) : painter_(std::move(painter)), sizes_(std::move(sizes)) {}

  void paint(QPainter* p, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    qreal ratio = p->device() ? p->device()->devicePixelRatioF() : 1.0;
    p->drawPixmap(rect, Render(rect.size(), ratio, mode));
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override { return Render(size, 1.0, mode); }
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override {
    if (scale <= 0) return {};
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
    // QIcon::pixmap hands us the size in device pixels already.
    return Render(QSizeF(size) / scale, scale, mode);
#else
    return Render(QSizeF(size), scale, mode);
#endif
  }
  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
    int side = std::min(size.width(), size.height());
    return {side, side};
  }
  QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return sizes_; }
  QIconEngine* clone() const override { return new ArtworkIconEngine(painter_, sizes_); }
  QString key() const override { return QStringLiteral("zantrix-artwork"); }

 private:
  // A pixmap of size logical pixels at the given pixel density.
  QPixmap Render(const QSizeF& size, qreal scale, QIcon::Mode mode) const {
    qreal side = std::min(size.width(), size.height());
    QSize device(qRound(size.width() * scale), qRound(size.height() * scale));
    if (side <= 0 || scale <= 0 || device.isEmpty()) return {};
    QImage image(device, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    {
      QPainter p(&image);
      p.translate((size.width() - side) / 2.0, (size.height() - side) / 2.0);
      painter_(p, mode, side, side * scale);
    }
    if (mode == QIcon::Disabled) image = Disabled(image);
    return QPixmap::fromImage(image);
  }

  Painter painter_;
  QList<QSize> sizes_;
};

QIcon DrawnIcon(ArtworkIconEngine::Painter painter, QList<QSize> sizes) {
  return QIcon(new ArtworkIconEngine(std::move(painter), std::move(sizes)));
}

}  // namespace

QPixmap ImageStrip(int bitmapId, qreal devicePixelRatio) {
  if (!IsStrip(bitmapId) || devicePixelRatio <= 0) return {};
  QImage strip(
      QSize(qRound(kStripImages * kStripImageSize * devicePixelRatio), qRound(kStripImageSize * devicePixelRatio)),
      QImage::Format_ARGB32_Premultiplied);
  strip.setDevicePixelRatio(devicePixelRatio);
  strip.fill(Qt::transparent);
  QPainter p(&strip);
  for (int i = 0; i < kStripImages; ++i) {
    p.save();
    p.translate(i * kStripImageSize, 0);
    PaintStripImage(p, bitmapId, i, kStripImageSize);
    p.restore();
  }
  p.end();
  return QPixmap::fromImage(strip);
}

QPixmap StripImage(int bitmapId, int index, qreal devicePixelRatio) {
  if (!IsStrip(bitmapId) || index < 0 || index >= kStripImages || devicePixelRatio <= 0) return {};
  QImage image(QSize(kStripImageSize, kStripImageSize) * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(devicePixelRatio);
  image.fill(Qt::transparent);
  QPainter p(&image);
  PaintStripImage(p, bitmapId, index, kStripImageSize);
  p.end();
  return QPixmap::fromImage(image);
}

QPixmap ProgramIconPixmap(int size, qreal devicePixelRatio) {
  if (size <= 0 || devicePixelRatio <= 0) return {};
  QImage image(QSize(size, size) * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(devicePixelRatio);
  image.fill(Qt::transparent);
  QPainter p(&image);
  PaintProgramIcon(p, size, size * devicePixelRatio);
  p.end();
  return QPixmap::fromImage(image);
}

QIcon ProgramIcon() {
  return DrawnIcon(
      [](QPainter& p, QIcon::Mode, qreal side, qreal devicePixels) { PaintProgramIcon(p, side, devicePixels); },
      {QSize(16, 16), QSize(32, 32), QSize(48, 48), QSize(64, 64), QSize(128, 128), QSize(256, 256)});
}

QIcon ToolbarIcon(const ImageList& normalImages, const ImageList& hotImages, int index) {
  if (normalImages.isNull() || index < 0 || index >= normalImages.count()) return {};
  int normal = normalImages.bitmapId();
  int hot = hotImages.isNull() ? normal : hotImages.bitmapId();
  return DrawnIcon(
      [normal, hot, index](QPainter& p, QIcon::Mode mode, qreal side, qreal) {
        PaintStripImage(p, mode == QIcon::Active ? hot : normal, index, side);
      },
      {QSize(kStripImageSize, kStripImageSize)});
}

ImageList ImageList::Load(int bitmapId) {
  ImageList list;
  if (!IsStrip(bitmapId)) return list;
  list.bitmapId_ = bitmapId;
  list.strip_ = ImageStrip(bitmapId, 1.0);
  return list;
}

int ImageList::count() const { return isNull() ? 0 : kStripImages; }

QIcon ImageList::Icon(int index) const {
  if (isNull() || index < 0 || index >= kStripImages) return {};
  int bitmapId = bitmapId_;
  return DrawnIcon(
      [bitmapId, index](QPainter& p, QIcon::Mode, qreal side, qreal) { PaintStripImage(p, bitmapId, index, side); },
      {QSize(kStripImageSize, kStripImageSize)});
}

}  // namespace zantrix::ui
