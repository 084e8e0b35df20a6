// A tab control in the classic sense: a strip of tabs above a framed display area in which
// other windows (the pages' tree views) lie. It owns no pages itself.
#pragma once

#include <QTabBar>
#include <QWidget>

namespace zantrix::ui {

class PageTabControl : public QWidget {
  Q_OBJECT

 public:
  explicit PageTabControl(QWidget* parent = nullptr);

  QTabBar* bar() const { return bar_; }
  int count() const { return bar_->count(); }
  int InsertTab(int index, const QString& text);
  int currentIndex() const { return bar_->currentIndex(); }
  void setCurrentIndex(int index) { bar_->setCurrentIndex(index); }

  // The display area below the tabs, in this control's coordinates.
  QRect DisplayArea() const;

 signals:
  void selectionChanged(int index);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QTabBar* bar_;
};

}  // namespace zantrix::ui
