/*
 * Paints the demo views and translates the host's window ids and rectangles into Qt's. The setters
 * store state and call update(), so painting happens later, when Qt delivers the paint event, from
 * whatever was stored last. RenderTestPattern works apart from the widgets: it draws into an image
 * of its own, which a caller can then hand to a PatternView through SetImage. The views declare
 * themselves opaque, so each paintEvent has to cover its whole rectangle.
 */
#include "demo/common/demo_views.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPainter>
#include <QThread>
#include <QTime>
#include <algorithm>

namespace zantrix::demo {

// Without an application object the answer is false, so callers then leave widgets alone, just as
// they do on a foreign thread.
bool OnGuiThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

QWidget* WidgetOf(zx::ZxWindow window) {
  if (!window) return nullptr;
  // An id that arrived whole is found by this lookup; only a miss pays for the walk over all
  // widgets. The walk asks internalWinId(), since winId() would create a native window for each
  // widget that has none.
  if (QWidget* w = QWidget::find(static_cast<WId>(window))) return w;
  // A native id wider than 32 bits (a pointer on some platforms) reaches us cut: find the
  // widget whose id cuts to the same value.
  for (QWidget* w : QApplication::allWidgets())
    if (w->internalWinId() && static_cast<zx::ZxWindow>(w->internalWinId()) == window) return w;
  return nullptr;
}

QRect ToQRect(const zx::Rect& area) {
  // Left 10 and right 110 give width 100; left 10 and right 5 give 0 instead of -5.
  return QRect(area.left, area.top, std::max(0, area.right - area.left), std::max(0, area.bottom - area.top));
}

namespace {

// A caption line along the bottom of a view, on a black band.
void DrawBand(QPainter& p, const QRect& r, const QString& text) {
  const int h = std::min(r.height(), p.fontMetrics().height() + 8);
  // QRect::bottom() is the last row inside, hence the + 1: in a view 240 high with h = 24, the
  // band starts at 239 - 24 + 1 = 216 and ends flush with the view.
  QRect band(r.left(), r.bottom() - h + 1, r.width(), h);
  p.fillRect(band, Qt::black);
  p.setPen(Qt::white);
  p.drawText(band.adjusted(6, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
}

}  // namespace

PatternView::PatternView(QWidget* parent, const QString& caption) : QWidget(parent), caption_(caption) {
  // Qt no longer clears the background before paintEvent, which avoids flicker but leaves stale
  // pixels wherever paintEvent does not draw.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void PatternView::SetState(int32_t frame, bool capturing, bool preview) {
  // Callers may repeat the same state freely: only a change costs a repaint.
  if (frame == frame_ && capturing == capturing_ && preview == preview_) return;
  frame_ = frame;
  capturing_ = capturing;
  preview_ = preview;
  update();
}

void PatternView::SetCaption(const QString& caption) {
  if (caption == caption_) return;
  caption_ = caption;
  update();
}

void PatternView::SetImage(const QImage& image) {
  // Assigning a QImage shares its pixels instead of copying them. A null image sends the view back
  // to drawing its own pattern.
  image_ = image;
  update();
}

namespace {

// Digits and colons as seven-segment shapes of filled rectangles. The capture thread draws
// no text: Qt's fonts are shared with the GUI thread, and rectangles are cheaper anyway.
void DrawSegments(QPainter& p, int x, int y, int h, const QString& text) {
  // Segments a b c d e f g, as bits 0..6.
  static const int kDigits[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
  // For h = 20 a digit is 10 wide with strokes 2 thick; the minimum of 2 keeps small digits
  // visible.
  const int w = h / 2, t = std::max(2, h / 10), half = h / 2;
  for (QChar ch : text) {
    if (ch == QLatin1Char(':')) {
      p.fillRect(QRect(x, y + h / 4, t, t), Qt::white);
      p.fillRect(QRect(x, y + 3 * h / 4 - t, t, t), Qt::white);
      x += 3 * t;
      continue;
    }
    // Any other character, such as a minus sign, leaves a blank one digit wide.
    if (!ch.isDigit()) {
      x += w;
      continue;
    }
    const int bits = kDigits[ch.digitValue()];
    // The order must match the bits of kDigits: top, upper right, lower right, bottom, lower left,
    // upper left, middle. A 1 is 0x06, bits 1 and 2, so the two right strokes are filled.
    const QRect seg[7] = {{x, y, w, t},
                          {x + w - t, y, t, half},
                          {x + w - t, y + half, t, h - half},
                          {x, y + h - t, w, t},
                          {x, y + half, t, h - half},
                          {x, y, t, half},
                          {x, y + half - t / 2, w, t}};
    for (int i = 0; i < 7; ++i)
      if (bits & (1 << i)) p.fillRect(seg[i], Qt::white);
    x += w + 2 * t;
  }
}

}  // namespace

QImage RenderTestPattern(int32_t frame, int32_t pattern, int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  QPainter p(&image);
  static const QColor bars[] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                                {191, 0, 191},   {191, 0, 0},   {0, 0, 191},   {16, 16, 16}};
  for (int i = 0; i < 8; ++i) {
    // Each bar ends where the next begins, so rounding leaves no gap in the image, whose pixels
    // start out uninitialised. Width 100 gives edges 0, 12, 25 and so on up to 100.
    const int x0 = width * i / 8, x1 = width * (i + 1) / 8;
    // Runs from 191 at the left down to 16 in steps of 25.
    const int grey = 16 + 175 * (7 - i) / 7;
    p.fillRect(QRect(x0, 0, x1 - x0, height), pattern == 1 ? QColor(grey, grey, grey) : bars[i]);
  }
  p.fillRect(QRect((frame * 4) % std::max(1, width), 0, 4, height), Qt::white);
  // A black band with the frame counter on the left and the time of day on the right.
  const int h = std::max(6, height / 12);
  // At height 240, h is 20: the band covers rows 180 to 219 and the digits rows 190 to 209.
  const QRect band(0, height * 3 / 4, width, h * 2);
  p.fillRect(band, Qt::black);
  DrawSegments(p, h / 2, band.top() + h / 2, h, QString::number(frame));
  DrawSegments(p, width / 2, band.top() + h / 2, h, QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
  return image;
}

void PatternView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect r = rect();
  // A captured image is stretched to the view without keeping its proportions, and only the
  // caption goes over it.
  if (preview_ && !image_.isNull()) {
    p.drawImage(r, image_);
    DrawBand(p, r, caption_);
    return;
  }
  if (!preview_) {
    p.fillRect(r, QColor(48, 48, 48));
  } else {
    // The classic eight bars at 75 %.
    static const QColor bars[] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                                  {191, 0, 191},   {191, 0, 0},   {0, 0, 191},   {16, 16, 16}};
    const int n = 8;
    for (int i = 0; i < n; ++i) {
      const int x0 = r.left() + r.width() * i / n, x1 = r.left() + r.width() * (i + 1) / n;
      p.fillRect(QRect(x0, r.top(), x1 - x0, r.height()), bars[i]);
    }
    // The line that shows frames arriving: it moves four pixels per frame.
    if (r.width() > 0) {
      // The product is taken in 64 bits so that a large frame number cannot overflow before the
      // modulus.
      const int x = r.left() + static_cast<int>((static_cast<int64_t>(frame_) * 4) % r.width());
      p.fillRect(QRect(x - 1, r.top(), 3, r.height()), Qt::white);
    }
  }
  const QString state = !capturing_ ? QStringLiteral("stopped: click Capture")
                        : preview_  ? QStringLiteral("capturing")
                                    : QStringLiteral("capturing, preview off");
  DrawBand(p, r, QStringLiteral("%1   frame %2   %3").arg(caption_).arg(frame_).arg(state));
}

MeterView::MeterView(QWidget* parent, const QString& caption) : QWidget(parent), caption_(caption) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void MeterView::SetLevel(int32_t level, int32_t peak, bool capturing) {
  // Clamping comes before the comparison, so 120 followed by 150 counts as no change, and
  // paintEvent can rely on 0 to 100.
  level = std::clamp(level, 0, 100);
  peak = std::clamp(peak, 0, 100);
  if (level == level_ && peak == peak_ && capturing == capturing_) return;
  level_ = level;
  peak_ = peak;
  capturing_ = capturing;
  update();
}

void MeterView::SetCaption(const QString& caption) {
  if (caption == caption_) return;
  caption_ = caption;
  update();
}

void MeterView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect r = rect();
  p.fillRect(r, QColor(24, 24, 24));
  // Leaves the middle third: a view 90 high gets a track 30 high.
  const QRect track = r.adjusted(16, r.height() / 3, -16, -r.height() / 3);
  p.fillRect(track, QColor(64, 64, 64));
  const int w = track.width() * level_ / 100;
  // The limits are exclusive: 65 is still green, 66 yellow, 85 yellow and 86 red.
  const QColor colour = level_ > 85 ? QColor(220, 40, 40) : level_ > 65 ? QColor(230, 200, 0) : QColor(40, 200, 60);
  p.fillRect(QRect(track.left(), track.top(), w, track.height()), colour);
  const int px = track.left() + track.width() * peak_ / 100;
  p.fillRect(QRect(px - 1, track.top(), 3, track.height()), Qt::white);
  DrawBand(p, r,
           QStringLiteral("%1   level %2   peak %3%4")
               .arg(caption_)
               .arg(level_)
               .arg(peak_)
               .arg(capturing_ ? QString() : QStringLiteral("   stopped: click Capture")));
}

StatusView::StatusView(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void StatusView::SetLines(const QStringList& lines) {
  if (lines == lines_) return;
  lines_ = lines;
  update();
}

void StatusView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(16, 32, 48));
  p.setPen(Qt::white);
  p.drawText(rect().adjusted(12, 12, -12, -12), Qt::AlignLeft | Qt::AlignTop, lines_.join(QLatin1Char('\n')));
}

}  // namespace zantrix::demo
