// Dialog 3003: the page the home tree shows for its log-option entries. Three hidden check
// boxes and no behaviour.
#pragma once

#include "ui/pages/info_page_frame.h"

namespace zantrix::ui {

class EmptyPage final : public InfoPageFrame {
 public:
  static constexpr int kDialogId = 3003;

  explicit EmptyPage(QWidget* parent);
};

}  // namespace zantrix::ui
