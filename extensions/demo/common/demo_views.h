// The Qt views our demo extensions show: a test pattern, a level meter and a status text,
// each placed as a child of a window the host names by its native id.
//
// Widgets are touched on the GUI thread only. A slot that may also run elsewhere (Halt runs
// on the page's worker thread) asks OnGuiThread() first and leaves the widgets alone.
#pragma once

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <utility>

#include "zantrix/platform.h"

namespace zantrix::demo {

bool OnGuiThread();

// The widget behind a window id the host handed us, or null.
QWidget* WidgetOf(zx::ZxWindow window);

// Right and bottom are exclusive, as the host passes them; an upside-down rectangle is empty.
QRect ToQRect(const zx::Rect& area);

// One frame of the demo card's test pattern: colour bars (pattern 0) or a grey ramp
// (pattern 1), a moving line, the frame counter and the time of day. Safe on any thread: it
// paints into an image, never a widget.
QImage RenderTestPattern(int32_t frame, int32_t pattern, int width, int height);

// Colour bars with a line that moves one step per frame, and the frame counter over them;
// or, once given one, a captured frame scaled into the view.
class PatternView final : public QWidget {
 public:
  explicit PatternView(QWidget* parent, const QString& caption);
  void SetState(int32_t frame, bool capturing, bool preview);
  void SetCaption(const QString& caption);
  void SetImage(const QImage& image);
  int32_t frame() const { return frame_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString caption_;
  int32_t frame_ = 0;
  bool capturing_ = false;
  bool preview_ = true;
  QImage image_;  // null: draw the pattern of frame_ ourselves
};

// A horizontal level bar (0 to 100) with a peak mark.
class MeterView final : public QWidget {
 public:
  explicit MeterView(QWidget* parent, const QString& caption);
  void SetLevel(int32_t level, int32_t peak, bool capturing);
  void SetCaption(const QString& caption);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString caption_;
  int32_t level_ = 0;
  int32_t peak_ = 0;
  bool capturing_ = false;
};

// Lines of text on a dark background.
class StatusView final : public QWidget {
 public:
  explicit StatusView(QWidget* parent);
  void SetLines(const QStringList& lines);
  const QStringList& lines() const { return lines_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QStringList lines_;
};

// One view of ours inside a host window: made on first use, moved and shown or hidden as the
// host asks, deleted with its owner. If the host window goes first, Qt deletes the view with
// it and the guard forgets it.
template <typename W>
class Placed {
 public:
  Placed() = default;
  Placed(const Placed&) = delete;
  Placed& operator=(const Placed&) = delete;
  ~Placed() { Destroy(); }

  // The view inside parent at area, shown; null when parent names no window of ours.
  template <typename Make>
  W* Place(zx::ZxWindow parent, const zx::Rect& area, Make&& make) {
    if (!OnGuiThread()) return nullptr;
    QWidget* host = WidgetOf(parent);
    if (!host) return nullptr;
    if (!view_)
      view_ = std::forward<Make>(make)(host);
    else if (view_->parentWidget() != host)
      view_->setParent(host);
    view_->setGeometry(ToQRect(area));
    view_->show();
    view_->raise();
    return view_;
  }
  void Move(const zx::Rect& area) {
    if (view_ && OnGuiThread()) view_->setGeometry(ToQRect(area));
  }
  void SetVisible(bool visible) {
    if (view_ && OnGuiThread()) view_->setVisible(visible);
  }
  void Destroy() {
    if (!view_) return;
    if (OnGuiThread())
      delete view_.data();
    else
      view_->deleteLater();  // its own thread deletes it
    view_ = nullptr;
  }
  // Null off the GUI thread, so that a caller there cannot reach the widget.
  W* get() const { return OnGuiThread() ? view_.data() : nullptr; }

 private:
  QPointer<W> view_;
};

}  // namespace zantrix::demo
