// The log window (dialog 132, "Message"): one tab and one read-only pane per logger. It
// belongs to the thread that created it (the main thread); writes and show requests from
// other threads reach it as posted LogPaneEvents, with text waiting in a bounded buffer per
// pane until the window's thread moves it into the pane.
#pragma once

#include <QDialog>
#include <QEvent>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "logging/pane_sink.h"

class QPlainTextEdit;
class QPushButton;
class QTabBar;

namespace zantrix::ui {

// The window's private message, WM_USER + 110. wParam is a pane index; lParam 0 flushes the
// pane's pending text, 1 hides the window, anything else shows the pane and the window.
inline constexpr uint32_t WM_LOGPANE = 0x46E;

// Posted events cross threads under Qt's own lock, which ThreadSanitizer cannot see: the
// poster marks the event before posting, and whoever reads one on the other side (the
// window, an event filter) marks it first. Nothing outside ThreadSanitizer builds.
void MarkEventPosted(const QEvent* event);
void MarkEventReceived(const QEvent* event);

class LogPaneEvent final : public QEvent {
 public:
  static constexpr QEvent::Type kType = static_cast<QEvent::Type>(QEvent::User + WM_LOGPANE);

  LogPaneEvent(int32_t wParam, int32_t lParam) : QEvent(kType), wParam_(wParam), lParam_(lParam) {}
  // Qt deletes events it never delivered, too.
  ~LogPaneEvent() override { MarkEventReceived(this); }

  uint32_t message() const { return WM_LOGPANE; }
  int32_t wParam() const { return wParam_; }
  int32_t lParam() const { return lParam_; }

 private:
  int32_t wParam_;
  int32_t lParam_;
};

// The line a pane shows where text from other threads did not fit its pending buffer:
// "[... 123,456 characters not shown]".
QString DroppedTextNotice(uint64_t characters);

class LogTabControl;

class LogWindow final : public QDialog, public logging::PaneSink {
  Q_OBJECT

 public:
  static constexpr int kMaxPanes = 10;
  static constexpr size_t kPendingSize = 4096;  // per pane, terminator included
  // Characters a pane keeps: beyond this the oldest lines go, so a long log neither stops
  // the pane nor grows without end.
  static constexpr int kPaneTextLimit = 512 * 1024;
  // Characters that go at once when a pane passes its limit, so trimming is seldom.
  static constexpr int kPaneTrimChunk = 32 * 1024;
  // Characters in one line of a pane; longer text goes on in the next line.
  static constexpr int kPaneLineLimit = 1024;

  static constexpr int kOkId = 1;
  static constexpr int kClearId = 2;
  static constexpr int kTemplateEditId = 1005;
  static constexpr int kTabControlId = 1006;

  // Hidden; owned by the calling thread, which must run its event loop for posted requests.
  LogWindow();
  ~LogWindow() override;

  // Window's thread only (-1 from any other); -1 once the ten panes are handed out.
  int32_t AddPane(const char* name) override;
  int32_t WritePane(int32_t pane, const char* text) override;
  int32_t ShowPane(int32_t show, int32_t pane) override;
  void ShowWindow(int32_t show) override;

  // Empties the pane of the selected tab (the "Clear" button and Escape).
  void ClearSelectedPane();

  // What the window holds, for its tests.
  int32_t paneCount() const { return paneCount_.load(std::memory_order_acquire); }
  int32_t currentPane() const { return currentPane_; }
  QPlainTextEdit* pane(int32_t index) const;
  QTabBar* tabBar() const;
  int32_t pendingLength(int32_t pane) const;

  // Enter hides the window; Escape clears the selected pane: it is never closed by the user.
  void accept() override;
  void reject() override;

 protected:
  void customEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  struct Pending {
    mutable std::mutex lock;
    std::unique_ptr<char[]> text;  // kPendingSize bytes, zero-terminated
    int32_t length = 0;
    uint64_t dropped = 0;   // characters that did not fit since the last flush
    int32_t droppedAt = 0;  // where in text the first of them would have gone
    bool posted = false;    // a flush request is on its way
  };

  bool OnOwnerThread() const { return std::this_thread::get_id() == ownerThread_; }
  bool ValidPane(int32_t pane) const { return pane >= 0 && pane < paneCount(); }
  // Its template's size where that fits its screen, less where it does not, and its children
  // placed for that size.
  void FitToItsScreen();
  void LayOut();
  void OnTabChanged(int index);
  void ShowPaneHere(int32_t pane);
  // Moves the pane's pending text into the pane.
  void Flush(int32_t pane);
  // Caret to the end, text in, oldest lines out beyond the limit.
  void Append(int32_t pane, const QString& text);

  QPushButton* ok_;
  QPushButton* clear_;
  LogTabControl* tabs_;
  QPlainTextEdit* templateEdit_;
  std::array<QPlainTextEdit*, kMaxPanes> panes_{};
  std::array<Pending, kMaxPanes> pending_;
  int32_t currentPane_ = -1;
  std::atomic<int32_t> paneCount_{0};  // read by writing threads to check their index
  const std::thread::id ownerThread_;
};

// What the global log-window pointer holds: the one log window of the process, made on its
// first show. Until then panes are handed out by number and their text waits here, as much
// of it as a pane would keep, so a window shown late shows what it would have shown. Making
// the window costs the first font load and its widgets, which a start that never shows it
// need not pay.
class LogWindowHost final : public QObject, public logging::PaneSink {
 public:
  // Owned by the calling thread, as the window will be.
  LogWindowHost();
  ~LogWindowHost() override;

  int32_t AddPane(const char* name) override;
  int32_t WritePane(int32_t pane, const char* text) override;
  int32_t ShowPane(int32_t show, int32_t pane) override;
  void ShowWindow(int32_t show) override;

  // The window, made now if it is not yet, with the panes and text it was given. Owner's thread.
  LogWindow* Window();
  // The window, or null while nothing has shown it.
  LogWindow* madeWindow() const { return window_.load(std::memory_order_acquire); }
  // Bytes of text waiting for pane until the window is made.
  size_t earlyLength(int32_t pane) const;

  // The most bytes a pane's text waits with: a pane keeps kPaneTextLimit UTF-16 units,
  // which take at most three bytes each.
  static constexpr size_t kEarlyLimit = 3 * static_cast<size_t>(LogWindow::kPaneTextLimit);

 protected:
  // A show request from another thread made before the window was.
  void customEvent(QEvent* event) override;

 private:
  bool OnOwnerThread() const { return std::this_thread::get_id() == ownerThread_; }

  mutable std::mutex lock_;  // the early text, and the moment it moves into the window
  std::atomic<LogWindow*> window_{nullptr};
  std::atomic<int32_t> paneCount_{0};
  std::array<std::string, LogWindow::kMaxPanes> names_;  // owner's thread only
  std::array<std::string, LogWindow::kMaxPanes> early_;  // under lock_
  const std::thread::id ownerThread_;
};

// Step 4 of start-up: publishes the log window through the global log-window pointer,
// hidden and not yet made. Main thread.
LogWindowHost* PrepareTheLogWindow();
// The log window itself, made now if nothing has shown it yet (and published). Main thread.
LogWindow* CreateTheLogWindow();
// Step 6: clears the pointer (once no call through it runs), then destroys the window.
void DestroyTheLogWindow();
// The window once it is made, or null.
LogWindow* TheLogWindow();

}  // namespace zantrix::ui
