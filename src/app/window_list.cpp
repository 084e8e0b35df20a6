#include "app/window_list.h"

#include <QWidget>

#include "zantrix/component.h"

namespace zantrix::app {

int WindowList::Find(void* object, int32_t key, int from) const {
  for (int i = from; i < count_; ++i)
    if (pairs_[i].object == object && pairs_[i].key == key) return i;
  return -1;
}

QWidget* WindowList::WindowFor(void* object, int32_t key) const {
  int i = Find(object, key);
  if (i < 0) return nullptr;
  if (!pairs_[i].object) return mainWindow_;
  zx::ZxWindow handle = 0;
  try {
    handle = static_cast<zx::WindowProvider*>(pairs_[i].object)->GetWindow(key);
  } catch (...) {
    return nullptr;  // exceptions never cross the extension boundary
  }
  return handle ? QWidget::find(static_cast<WId>(handle)) : nullptr;
}

void WindowList::Manage(void* object, int32_t key, int32_t operation, int32_t arg) {
  switch (operation) {
    case kAppend:
      if (count_ < kCapacity) pairs_[count_++] = {object, key};
      break;
    case kRemove: {
      // Pair 0 is the main window's own and stays: removing it would leave nothing for a
      // later raise of (null, 0) to find.
      int i = Find(object, key, 1);
      if (i < 0) break;
      for (int j = i; j + 1 < count_; ++j) pairs_[j] = pairs_[j + 1];
      pairs_[--count_] = {};
      break;
    }
    case kRaise:
      if (arg != 1) break;
      // raise() changes the stacking order only; it never activates the window.
      if (QWidget* window = WindowFor(object, key)) window->raise();
      break;
    default:
      break;
  }
}

}  // namespace zantrix::app
