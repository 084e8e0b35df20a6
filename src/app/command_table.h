// What the main window does with its commands and with a change of the selected tab. The
// main window supplies the few things the commands need through CommandTarget.
#pragma once

#include <cstdint>

#include "devicepage/page_view.h"

namespace zantrix::app {

inline constexpr const char* kNotImplementedText = "Not yet implemented.";
inline constexpr const char* kNotImplementedCaption = "Zantrix";

class CommandTarget {
 public:
  // The page shown now; null before the first page is shown and once destruction began.
  virtual devicepage::PageView* CurrentPage() const = 0;
  virtual void SetCurrentPage(devicepage::PageView* page) = 0;
  // Entry index of the page arrays; null outside the used entries or for an empty entry.
  virtual devicepage::PageView* PageViewAt(int index) const = 0;
  // The Capture button's state after the click that sent the command.
  virtual bool IsCaptureButtonPressed() const = 0;
  // Asks the main window to close; its teardown runs after the modal run has ended.
  virtual void RequestClose() = 0;
  // An OK message box owned by the main window.
  virtual void ShowMessage(const char* text, const char* caption) = 0;
  // 1 while the selected tab changes.
  virtual void SetSwitchingPages(int32_t switching) = 0;

 protected:
  ~CommandTarget() = default;
};

// Runs a command of the tool bars or the menu. Returns false for ids the main window has no
// handler for (1005 among them); commands that need a page do nothing without one.
bool RunCommand(CommandTarget& target, uint32_t commandId);

// The tab selection changed to tab selected: hides the page shown now and shows entry
// selected of the page arrays (none when that entry is empty). Returns the notification's
// result, 0.
int32_t SwitchPage(CommandTarget& target, int selected);

}  // namespace zantrix::app
