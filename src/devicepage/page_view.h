// How the main window drives each entry of its tab control. Internal to the host: no
// calling-convention or layout obligation.
#pragma once

#include <cstdint>

namespace zantrix::ui {
struct TreeSelChanging;
}

namespace zantrix::devicepage {

class PageView {
 public:
  virtual int32_t Show(int32_t show) = 0;                       // always 1
  virtual int32_t Capture(int32_t mode) = 0;                    // 0 follow button, 1 start, 2 stop
  virtual int32_t Apply() = 0;                                  // 0 when busy
  virtual int32_t RunTest() = 0;                                // always 1
  virtual int32_t RestoreDefaults() = 0;                        // always 1
  virtual int32_t OnToolbarCommand(uint32_t commandId) = 0;     // 0 when not the owner's button
  // The tree's selection is about to change; a non-zero *result refuses the change.
  virtual void OnTreeSelChanging(const ui::TreeSelChanging* notification, int32_t* result) = 0;
  virtual int32_t AttachViews(int32_t attach) = 0;              // always 1

 protected:
  ~PageView() = default;
};

// The page object behind a tab: the home page or a device page, deleted through this.
class PageObject {
 public:
  virtual ~PageObject() = default;
};

}  // namespace zantrix::devicepage
