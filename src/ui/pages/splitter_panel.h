// The view window "Zantrix View": a tool window owned by the main window in which components
// show extra views, one tab per view along its bottom strip, with two splitter bars the user
// can drag.
#pragma once

#include <QFont>
#include <QRect>
#include <QString>
#include <QTabBar>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "ui/pages/splitter_rules.h"
#include "ui/toolbar.h"
#include "zantrix/component.h"

namespace zantrix::ui {

// What each view tab carries. Not owned: the provider's page keeps it alive.
struct ViewTab {
  zx::ViewProvider* provider = nullptr;
  int32_t index = 0;
};

class SplitterPanel : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kToolbarId = 200;
  static constexpr int kViewTabsId = 201;
  static constexpr uint32_t kCommandCascade = 900;
  static constexpr uint32_t kCommandStacked = 901;
  static constexpr uint32_t kCommandGrid = 902;

  // The whole of the window's creation: hidden, owned by owner (the main window), the caption
  // "Zantrix View", a 640 x 480 area above the strip, its frame at the screen's origin.
  explicit SplitterPanel(QWidget* owner);

  // The client rectangle with its bottom moved up by 22 pixels. Returns 1.
  int GetViewArea(QRect* area) const;
  // Hides the current view, adds a tab for (provider, index) at the front and makes it
  // current. The provider is not referenced: its page keeps it alive. Returns 1.
  int AddViewTab(const char* caption, zx::ViewProvider* provider, int32_t index);
  // Removes the first tab of (provider, index), if any. Returns 1.
  int RemoveViewTab(zx::ViewProvider* provider, int32_t index);
  // The window extensions create their views in (its native window id).
  zx::ZxWindow Handle();

  const QString& className() const { return className_; }
  int32_t stripHeight() const { return stripHeight_; }
  int32_t dragMode() const { return state_.dragMode; }
  int32_t lastX() const { return state_.lastX; }
  int32_t lastY() const { return state_.lastY; }
  int32_t splitX() const { return state_.splitX; }
  int32_t splitY() const { return state_.splitY; }
  int32_t halfWidth() const { return state_.halfWidth; }
  int32_t currentView() const { return currentView_; }

  Toolbar* toolbar() const { return toolbar_; }
  QTabBar* viewTabs() const { return viewTabs_; }
  ViewTab TabData(int tab) const;

  // The dotted bar rectangles on the screen now: the dragged bars at the mouse during a drag,
  // both bars at their positions after a release until the next resize.
  std::vector<QRect> FeedbackBars() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void OnTabSelected(int tab);
  bool HasTab(int tab) const { return tab >= 0 && tab < viewTabs_->count(); }
  SplitterClient Client() const;
  // Calls into a view never let an extension's exception through.
  static void ShowView(const ViewTab& tab, int32_t show);
  static void MoveView(const ViewTab& tab, const QRect& area);

  QString className_;
  int32_t stripHeight_ = 20;
  SplitterState state_;
  bool barsShown_ = false;  // both bars drawn at their positions (after a drag ends)
  ImageList hotImages_;
  ImageList normalImages_;
  QFont font_;
  Toolbar* toolbar_ = nullptr;
  QTabBar* viewTabs_ = nullptr;
  int32_t currentView_ = 0;
};

}  // namespace zantrix::ui

Q_DECLARE_METATYPE(zantrix::ui::ViewTab)
