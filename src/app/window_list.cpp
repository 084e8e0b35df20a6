#include "app/window_list.h"

#include <QWidget>

#include "devicepage/extension_call.h"
#include "extensions/interface_slots.h"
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
  // A copy: GetWindow may change the list through ManageWindow.
  const Pair pair = pairs_[i];
  if (beforeCall_) beforeCall_(pair.module, pair.page, pair.object);
  // A provider without GetWindow has none.
  if (!extensions::HasSlot(pair.object, extensions::slot::kGetWindow)) return nullptr;
  zx::ZxWindow handle = 0;
  if (!devicepage::CallExtension(pair.module, guard::ExtCall::kGetWindow,
                                 [&] { handle = static_cast<zx::WindowProvider*>(pair.object)->GetWindow(key); })) {
    if (onThrow_) onThrow_(pair.module, pair.page);
    return nullptr;
  }
  return handle ? QWidget::find(static_cast<WId>(handle)) : nullptr;
}

void WindowList::Manage(void* object, int32_t key, int32_t operation, int32_t arg, const zx::ExtensionModule* module,
                        const void* page) {
  switch (operation) {
    case kAppend:
      if (count_ < kCapacity) pairs_[count_++] = {object, key, module, page};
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
    default: break;
  }
}

}  // namespace zantrix::app
