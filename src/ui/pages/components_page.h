// Dialog 3000: the extension modules that were loaded, kind by kind in load order. Filled
// once at creation; read-only.
#pragma once

#include <QTreeWidget>

#include "ui/pages/info_page_frame.h"

namespace zantrix::extensions {
class ExtensionRegistry;
}

namespace zantrix::ui {

class ComponentsPage final : public InfoPageFrame {
 public:
  static constexpr int kDialogId = 3000;
  static constexpr int kListId = 1008;

  ComponentsPage(QWidget* parent, const extensions::ExtensionRegistry& registry);

  QTreeWidget* list() const { return list_; }

  // Enter and Escape are consumed before the page or its list sees them, whatever the event.
  bool eventFilter(QObject* object, QEvent* event) override;

 private:
  QTreeWidget* list_;
};

}  // namespace zantrix::ui
