/*
 * Fills a three-column list once, in the constructor, with one row per entry of the database's
 * model table, in the table's own iteration order.
 */
#include "ui/pages/pci_devices_page.h"

#include <QLabel>
#include <cstdio>
#include <cstring>

#include "hwid/model_database.h"
#include "ui/widget_util.h"
#include "util/text_cut.h"

namespace zantrix::ui {

std::string PciDevicesPage::ModelIdText(uint16_t id) {
  char text[8];
  // Four hex digits at most and the terminator fit in the 8 bytes: 0x0A3F gives "a3f", 0 gives
  // "0".
  std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(id));
  return text;
}

PciDevicesPage::PciDevicesPage(QWidget* parent, const hwid::ModelDatabase* database)
    : InfoPageFrame(parent, kDialogId), list_(new QTreeWidget(this)) {
  auto* caption = new QLabel(
      QStringLiteral("Installed PCI Devices (All possible devices are listed. Some devices listed may not present) "),
      this);
  Place(caption, 2, 4, 303, 8);

  list_->setObjectName(ControlName(kListId));
  Place(list_, 1, 16, 314, 105);
  MakeReportList(list_);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setFocusPolicy(Qt::StrongFocus);
  ListInsertColumns(list_, {{"Model Name", 120}, {"Category", 80}, {"ModelID", 80}});
  // The columns are already in place, so a page without a database still shows its headers.
  if (!database) return;

  int row = 0;
  for (const auto& [key, model] : database->modelTable()) {
    const std::string name = util::FieldText(model.Name), category = util::FieldText(model.Category);
    ListInsertRow(list_, row++, name.c_str(), {category.c_str(), ModelIdText(model.DefModelID).c_str()});
  }
}

}  // namespace zantrix::ui
