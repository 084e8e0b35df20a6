// What the logger needs of the log window, without Qt: the window (ui/log_window.h)
// implements it and the global log-window pointer holds it, so logging links no widgets.
#pragma once

#include <cstdint>

namespace zantrix::logging {

class PaneSink {
 public:
  // Main thread only. A new tab and pane named name; the pane's index, or -1 when the
  // window has no room left.
  virtual int32_t AddPane(const char* name) = 0;
  // Any thread. Appends text to the pane; from another thread it waits in the pane's
  // pending buffer until the window's thread takes it. Returns 0.
  virtual int32_t WritePane(int32_t pane, const char* text) = 0;
  // Any thread. Nonzero show: select the pane's tab, show the pane and the window; zero:
  // hide the window. Returns 0.
  virtual int32_t ShowPane(int32_t show, int32_t pane) = 0;
  // Main thread only. Shows or hides the window as it is; the current pane stays.
  virtual void ShowWindow(int32_t show) = 0;

 protected:
  ~PaneSink() = default;
};

}  // namespace zantrix::logging
