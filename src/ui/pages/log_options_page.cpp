#include "ui/pages/log_options_page.h"

#include <sys/stat.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <string>

#include "logging/log_state.h"
#include "logging/log_window_pointer.h"
#include "ui/widget_util.h"

namespace zantrix::ui {
namespace {

constexpr int32_t kErrorBit = 1, kWarningBit = 2, kInfoBit = 4;
constexpr const char* kPickerTitle = "Select a folder to log...";

QCheckBox* Box(QWidget* page, int id, const char* text) {
  auto* box = new QCheckBox(QString::fromUtf8(text), page);
  box->setObjectName(ControlName(id));
  return box;
}

bool IsFolder(const char* path) {
  struct stat st {};
  return path[0] && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

LogOptionsPage::LogOptionsPage(QWidget* parent, logging::LogState& state, platform::Prompts* prompts)
    : InfoPageFrame(parent, kDialogId), state_(state), prompts_(prompts) {
  auto* label = new QLabel(QStringLiteral("Folder"), this);
  Place(label, 18, 10, 21, 8);

  folder_ = new QLineEdit(this);
  folder_->setObjectName(ControlName(kFolderId));
  folder_->setReadOnly(true);  // the folder changes through the picker only
  Place(folder_, 44, 7, 230, 14);

  browse_ = new QPushButton(QStringLiteral("..."), this);
  browse_->setObjectName(ControlName(kBrowseId));
  browse_->setAutoDefault(false);
  Place(browse_, 278, 7, 16, 14);

  enable_ = Box(this, kEnableId, "Enable Log");
  Place(enable_, 18, 29, 51, 10);
  warning_ = Box(this, kWarningId, "Warning");
  Place(warning_, 29, 42, 43, 10);
  error_ = Box(this, kErrorId, "Error");
  Place(error_, 29, 52, 33, 10);
  info_ = Box(this, kInfoId, "Info");
  Place(info_, 29, 62, 29, 10);
  separated_ = Box(this, kSeparatedId, "Separated Log file");
  Place(separated_, 18, 81, 75, 10);
  separated_->hide();

  // A check box drawn as a push button: it stays pressed while checked.
  showLog_ = new QPushButton(QStringLiteral("Show Log Wnd"), this);
  showLog_->setObjectName(ControlName(kShowLogWindowId));
  showLog_->setCheckable(true);
  showLog_->setAutoDefault(false);
  Place(showLog_, 19, 99, 50, 14);

  // Set once from the state: nothing else changes it while the program runs.
  folder_->setText(QString::fromUtf8(state_.Folder().c_str()));
  enable_->setChecked(state_.enable.load() == 1);
  const int32_t level = state_.level.load();
  error_->setChecked(level & kErrorBit);
  warning_->setChecked(level & kWarningBit);
  info_->setChecked(level & kInfoBit);
  showLog_->setChecked(false);

  connect(browse_, &QPushButton::clicked, this, [this] { OnBrowse(); });
  connect(enable_, &QCheckBox::clicked, this, [this](bool on) { OnEnable(on); });
  connect(warning_, &QCheckBox::clicked, this, [this](bool on) { OnLevel(kWarningBit, on); });
  connect(error_, &QCheckBox::clicked, this, [this](bool on) { OnLevel(kErrorBit, on); });
  connect(info_, &QCheckBox::clicked, this, [this](bool on) { OnLevel(kInfoBit, on); });
  connect(showLog_, &QPushButton::clicked, this, [this](bool on) { OnShowLogWindow(on); });
}

void LogOptionsPage::OnBrowse() {
  if (!prompts_) return;
  const std::string current = state_.Folder();
  if (BrowseForFolder(*prompts_, chosen_, kPickerTitle, this, 0, current.c_str()) != 1) return;
  // An answer that names no folder leaves everything as it was.
  if (!IsFolder(chosen_)) return;
  // SetFolder copies under the log lock: loggers on other threads read the folder per line.
  if (!state_.SetFolder(chosen_)) return;
  folder_->setText(QString::fromUtf8(chosen_));
}

void LogOptionsPage::OnEnable(bool checked) { state_.enable.store(checked ? 1 : 0); }

void LogOptionsPage::OnLevel(int32_t bit, bool checked) {
  if (checked)
    state_.level.fetch_or(bit);
  else
    state_.level.fetch_and(~bit);
}

void LogOptionsPage::OnShowLogWindow(bool pressed) {
  // The button is not kept in step with the window: it only says what to do now.
  logging::LogWindowAccess window;
  if (window) window->ShowWindow(pressed ? 1 : 0);
}

}  // namespace zantrix::ui
