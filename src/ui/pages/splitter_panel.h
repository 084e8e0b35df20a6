// The view window "Zantrix View": a tool window owned by the main window in which components
// show extra views, one tab per view along its bottom strip, with two splitter bars the user
// can drag.
#pragma once

#include <QRect>
#include <QWidget>
#include <cstdint>

#include "zantrix/component.h"

namespace zantrix::ui {

class SplitterPanel : public QWidget {
  Q_OBJECT

 public:
  explicit SplitterPanel(QWidget* owner);

  // The client rectangle with its bottom moved up by 22 pixels. Returns 1.
  int GetViewArea(QRect* area) const;
  // Hides the current view, adds a tab for (provider, index) at the front and makes it
  // current. The provider is not referenced: its page keeps it alive. Returns 1.
  int AddViewTab(const char* caption, zx::ViewProvider* provider, int32_t index);
  // Removes the first tab of (provider, index), if any. Returns 1.
  int RemoveViewTab(zx::ViewProvider* provider, int32_t index);
  // The window extensions create their views in (its native window id).
  zx::ZxWindow Handle();
};

}  // namespace zantrix::ui
