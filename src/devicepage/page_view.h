// How the main window drives each entry of its tab control. Internal to the host: no
// calling-convention or layout obligation.
#pragma once

#include <cstdint>

namespace zantrix::ui {
struct TreeSelChanging;
}

namespace zantrix::devicepage {

// Capture modes. By button: the home page starts or stops as the main tool bar's Capture
// button says; a device page runs the sequence of the state it is in again.
inline constexpr int32_t kCaptureByButton = 0;
inline constexpr int32_t kCaptureStart = 1;
inline constexpr int32_t kCaptureStop = 2;

class PageView {
 public:
  virtual void Show(int32_t show) = 0;
  virtual int32_t Capture(int32_t mode) = 0;  // a capture mode; 0 when busy
  virtual int32_t Apply() = 0;                // 0 when busy
  virtual void RunTest() = 0;
  virtual void RestoreDefaults() = 0;
  virtual int32_t OnToolbarCommand(uint32_t commandId) = 0;  // 0 when not the owner's button
  // The tree's selection is about to change; a non-zero *result refuses the change.
  virtual void OnTreeSelChanging(const ui::TreeSelChanging* notification, int32_t* result) = 0;
  virtual void AttachViews(int32_t attach) = 0;

 protected:
  ~PageView() = default;
};

// The page object behind a tab: the home page or a device page, deleted through this.
class PageObject {
 public:
  virtual ~PageObject() = default;
};

}  // namespace zantrix::devicepage
