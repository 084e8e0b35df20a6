/*
 * Turns command ids and tab changes into calls on the current page or the main window, keeping no
 * state of its own: everything is read and set through CommandTarget.
 */
#include "app/command_table.h"

#include "app/main_toolbar.h"

namespace zantrix::app {

namespace {

void Capture(CommandTarget& target) {
  devicepage::PageView* page = target.CurrentPage();
  if (!page) return;
  // The home page (entry 0) reads the button itself and starts or stops every device page.
  if (page == target.PageViewAt(0)) {
    page->Capture(devicepage::kCaptureByButton);
    return;
  }
  // The button has already changed when the command arrives, so pressed means start.
  page->Capture(target.IsCaptureButtonPressed() ? devicepage::kCaptureStart : devicepage::kCaptureStop);
}

}  // namespace

bool RunCommand(CommandTarget& target, uint32_t id) {
  devicepage::PageView* page = target.CurrentPage();
  switch (id) {
    case kCmdCapture: Capture(target); return true;
    case kCmdApply:
      if (page) page->Apply();
      return true;
    case kCmdRunTest:
      if (page) page->RunTest();
      return true;
    case kCmdDefault:
      if (page) page->RestoreDefaults();
      return true;
    case kCmdClose: target.RequestClose(); return true;
    case kCmdCascade:
    case kCmdTile:
    case kCmdTile2: target.ShowMessage(kNotImplementedText, kNotImplementedCaption); return true;
    default:
      if (id >= kCmdPageToolFirst && id <= kCmdPageToolLast) {
        if (page) page->OnToolbarCommand(id);
        // True means the id was recognised, not that a page acted on it.
        return true;
      }
      return false;
  }
}

int32_t SwitchPage(CommandTarget& target, int selected) {
  // The flag spans both Show calls; each page is the current one during its own call.
  target.SetSwitchingPages(1);
  if (devicepage::PageView* old = target.CurrentPage()) old->Show(0);
  devicepage::PageView* next = target.PageViewAt(selected);
  // An empty entry stores null, so later page commands do nothing instead of reaching the hidden
  // page.
  target.SetCurrentPage(next);
  if (next) next->Show(1);
  target.SetSwitchingPages(0);
  return 0;
}

}  // namespace zantrix::app
