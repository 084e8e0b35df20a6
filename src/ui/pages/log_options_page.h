// Dialog 3002: the log folder, file logging on or off, the levels that reach the file, and
// the log window shown or hidden. Edits the process-wide log state directly, so a change
// takes effect with the next log line.
#pragma once

#include <cstdint>

#include "platform/folder_scan.h"
#include "ui/pages/info_page_frame.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace zantrix::logging {
class LogState;
}
namespace zantrix::platform {
class Prompts;
}

namespace zantrix::ui {

class LogOptionsPage final : public InfoPageFrame {
 public:
  static constexpr int kDialogId = 3002;
  static constexpr int kFolderId = 1009;
  static constexpr int kBrowseId = 1003;
  static constexpr int kEnableId = 1010;
  static constexpr int kSeparatedId = 1014;
  static constexpr int kWarningId = 1015;
  static constexpr int kErrorId = 1016;
  static constexpr int kInfoId = 1017;
  static constexpr int kShowLogWindowId = 1018;

  // Boxes set once from state. prompts answers the folder picker; null: the picker never
  // opens. Neither is owned.
  LogOptionsPage(QWidget* parent, logging::LogState& state, platform::Prompts* prompts);

  QLineEdit* folderEdit() const { return folder_; }
  QPushButton* browseButton() const { return browse_; }
  QCheckBox* enableBox() const { return enable_; }
  QCheckBox* warningBox() const { return warning_; }
  QCheckBox* errorBox() const { return error_; }
  QCheckBox* infoBox() const { return info_; }
  QCheckBox* separatedBox() const { return separated_; }
  QPushButton* showLogWindowButton() const { return showLog_; }

 private:
  void OnBrowse();
  void OnEnable(bool checked);
  // Sets or clears the one bit of LogLevel; the others stay as they are.
  void OnLevel(int32_t bit, bool checked);
  void OnShowLogWindow(bool pressed);

  logging::LogState& state_;              // Not owned.
  platform::Prompts* prompts_;            // Not owned.
  char chosen_[platform::kMaxPath] = {};  // the picker's answer (BrowseForFolder fills this many bytes)
  QLineEdit* folder_;
  QPushButton* browse_;
  QCheckBox* enable_;
  QCheckBox* warning_;
  QCheckBox* error_;
  QCheckBox* info_;
  QCheckBox* separated_;
  QPushButton* showLog_;
};

}  // namespace zantrix::ui
