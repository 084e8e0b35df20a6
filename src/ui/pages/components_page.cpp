/*
 * Fills a report list from the extension registry and keeps Enter and Escape from acting in the
 * page. The constructor does the work in one pass: it walks kKinds, asks the registry for each
 * kind's table and adds a row per module. The event filter goes on last, once the child widgets
 * exist.
 */
#include "ui/pages/components_page.h"

#include <QKeyEvent>
#include <QLabel>
#include <cstring>
#include <string>

#include "extensions/extension_registry.h"
#include "platform/file_version.h"
#include "ui/widget_util.h"
#include "util/text_cut.h"
#include "zantrix/extension_module.h"

namespace zantrix::ui {
namespace {

// Category texts by kind, in the order the rows come.
struct KindRow {
  int32_t kind;
  const char* category;
};
// The outer loop follows this order: with two card managers and one filter, the filter gets row 2.
constexpr KindRow kKinds[] = {
    {zx::kCardManager, "Card Manager"},
    {zx::kFilter, "Filter"},
    {zx::kPlugIn, "Plugin"},
    {zx::kEventManager, "Event Manager"},
};

// ShortcutOverride comes ahead of the key press; accepting it keeps a shortcut on these keys from
// firing.
bool IsEnterOrEscape(const QEvent* event) {
  QEvent::Type type = event->type();
  if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride) return false;
  int key = static_cast<const QKeyEvent*>(event)->key();
  return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
}

}  // namespace

ComponentsPage::ComponentsPage(QWidget* parent, const extensions::ExtensionRegistry& registry)
    : InfoPageFrame(parent, kDialogId), list_(new QTreeWidget(this)) {
  auto* caption = new QLabel(QStringLiteral("Installed Zantrix Components..."), this);
  Place(caption, 2, 3, 106, 8);

  list_->setObjectName(ControlName(kListId));
  Place(list_, 1, 19, 314, 102);
  MakeReportList(list_);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setFocusPolicy(Qt::StrongFocus);  // tab stop
  ListInsertColumns(list_, {{"Name", 100}, {"Version", 80}, {"Category", 80}, {"Description", 250}});

  int row = 0;
  for (const KindRow& k : kKinds) {
    extensions::ExtensionTable table = registry.Table(k.kind);
    for (int32_t i = 0; i < table.count; ++i) {
      const zx::ExtensionModule& module = table.records[i];
      // A fresh buffer per module: one without a version never shows the last one's.
      char version[128] = "";
      platform::GetModuleFileVersion(module.module, version, sizeof version);
      // Named strings, because the c_str() pointers passed below must stay valid through the call.
      const std::string name = util::FieldText(module.name), description = util::FieldText(module.description);
      ListInsertRow(list_, row++, name.c_str(), {version, k.category, description.c_str()});
    }
  }

  installEventFilter(this);
  // The search is recursive, so it also reaches the list's viewport; a child created later would
  // go unfiltered.
  for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
}

bool ComponentsPage::eventFilter(QObject* object, QEvent* event) {
  if (IsEnterOrEscape(event)) {
    event->accept();
    return true;
  }
  return InfoPageFrame::eventFilter(object, event);
}

}  // namespace zantrix::ui
