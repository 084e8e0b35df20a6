// Dialog 3001: the board models the hardware identification found, in model order. Filled
// once at creation; read-only.
#pragma once

#include <QTreeWidget>
#include <cstdint>
#include <string>

#include "ui/pages/info_page_frame.h"

namespace zantrix::hwid {
class ModelDatabase;
}

namespace zantrix::ui {

class PciDevicesPage final : public InfoPageFrame {
 public:
  static constexpr int kDialogId = 3001;
  static constexpr int kListId = 1007;

  // database may be null (none was created): the list stays empty. Not owned; read here only.
  PciDevicesPage(QWidget* parent, const hwid::ModelDatabase* database);

  QTreeWidget* list() const { return list_; }

  // The ModelID column's text: lower-case hexadecimal without prefix or leading zeros.
  static std::string ModelIdText(uint16_t id);

 private:
  QTreeWidget* list_;
};

}  // namespace zantrix::ui
