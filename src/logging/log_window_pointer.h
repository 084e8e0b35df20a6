// The global log-window pointer: the one log window of the process, or null.
//
// Loggers on any thread reach the window through a LogWindowAccess, which keeps the
// pointer steady for the length of one call; WithdrawLogWindow waits for such calls to
// end, so the window can be deleted right after it without a writer still inside.
#pragma once

#include "logging/pane_sink.h"

namespace zantrix::logging {

// Main thread. Publishes window (before any logger exists).
void PublishLogWindow(PaneSink* window);
// Main thread. Clears the pointer once no call through it is running any more. Must not be
// called from inside a call through the pointer.
void WithdrawLogWindow();

class LogWindowAccess {
 public:
  LogWindowAccess();
  ~LogWindowAccess();
  LogWindowAccess(const LogWindowAccess&) = delete;
  LogWindowAccess& operator=(const LogWindowAccess&) = delete;

  PaneSink* get() const { return window_; }
  PaneSink* operator->() const { return window_; }
  explicit operator bool() const { return window_ != nullptr; }

 private:
  PaneSink* window_;
};

}  // namespace zantrix::logging
