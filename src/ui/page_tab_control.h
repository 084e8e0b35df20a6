// A tab control in the classic sense: a strip of tabs above a framed display area in which
// other windows (the pages' tree views) lie. It owns no pages itself.
#pragma once

#include <QTabBar>
#include <QWidget>
#include <functional>

namespace zantrix::ui {

class PageTabControl : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kControlId = 1001;

  explicit PageTabControl(QWidget* parent = nullptr);

  QTabBar* bar() const { return bar_; }
  int count() const { return bar_->count(); }
  // Inserts a tab showing text as it stands ('&' is no mnemonic here). Returns its index.
  int InsertTab(int index, const QString& text);
  // The text a tab was given.
  QString TabText(int index) const;
  int currentIndex() const { return bar_->currentIndex(); }
  void setCurrentIndex(int index) { bar_->setCurrentIndex(index); }

  // The display area below the tabs, in this control's coordinates. It does not move when
  // tabs are inserted: the strip has its height from the first tab on, and before it.
  QRect DisplayArea() const;
  // The display area in the coordinates of ancestor (the main window), where the pages'
  // tree views are placed.
  QRect DisplayAreaIn(const QWidget* ancestor) const;

  // Tab tool tips are asked for by tab index when the mouse rests on a tab; an empty text
  // shows none. Without a source no tab has a tool tip.
  void SetToolTipSource(std::function<QString(int tabIndex)> source) { toolTipSource_ = std::move(source); }
  QString ToolTipFor(int tabIndex) const;

 signals:
  void selectionChanged(int index);

 protected:
  bool eventFilter(QObject* object, QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  int StripHeight() const;
  void LayoutStrip();

  QTabBar* bar_;
  mutable int stripHeight_ = 0;  // 0: not measured for the current font yet
  std::function<QString(int)> toolTipSource_;
};

}  // namespace zantrix::ui
