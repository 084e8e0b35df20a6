// What a page needs of the main window that owns it. The main window implements this; page
// tests implement it with a plain window of their own, so they need no main window.
#pragma once

#include <QRect>
#include <cstdint>
#include <cstdio>

#include "zantrix/platform.h"

class QFont;
class QWidget;

namespace zantrix::extensions {
class ExtensionRegistry;
}
namespace zantrix::platform {
class Prompts;
}
namespace zantrix::util {
class XmlDocumentFactory;
}
namespace zantrix::ui {
class SplitterPanel;
class Toolbar;
}  // namespace zantrix::ui

namespace zantrix::devicepage {

class PageHost {
 public:
  // The main window: parent of the pages' tree views and tool bars.
  virtual QWidget* HostWindow() = 0;
  // The main window as extensions see it (its native window id).
  virtual zx::ZxWindow HostWindowHandle() = 0;
  // The page area, in the main window's client coordinates. Returns 1.
  virtual int GetPageArea(QRect* area) const = 0;
  // The main tool bar (control 3000): its font and its right edge place a page's tool bar.
  virtual ui::Toolbar* MainToolbar() = 0;
  // The Capture button (command 2746) of the main tool bar.
  virtual bool IsCaptureButtonPressed() const = 0;
  virtual void SetCaptureButtonPressed(bool pressed) = 0;
  // The main window's window list and timer table. ManageWindow's operations include these.
  static constexpr int32_t kWindowAppend = 1;
  static constexpr int32_t kWindowRemove = 2;
  virtual void ManageWindow(void* provider, int32_t key, int32_t operation, int32_t arg) = 0;
  virtual bool StartTimer(void* client, int32_t value, int32_t milliseconds) = 0;
  virtual bool StopTimer(void* client, int32_t value) = 0;
  // The view window "Zantrix View"; null when there is none.
  virtual ui::SplitterPanel* ViewWindow() = 0;
  virtual const extensions::ExtensionRegistry& Registry() const = 0;
  virtual platform::Prompts* Prompts() = 0;  // null: no questions asked
  virtual const util::XmlDocumentFactory& Xml() const = 0;
  // Where a page's refusals of its modules are told besides the log file while the program
  // starts (the terminal); null: nowhere else.
  virtual std::FILE* StartupReport() { return nullptr; }

 protected:
  ~PageHost() = default;
};

}  // namespace zantrix::devicepage
