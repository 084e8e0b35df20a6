/*
 * Asks the user through modal Qt dialogs and translates between the platform's style bits and
 * answer ids and Qt's own. A message box is built from the style, run until it closes, and its
 * clicked button is mapped back to an id. The folder picker hands its result over just when a
 * folder was chosen.
 */
#include "ui/qt_prompts.h"

#include <QFileDialog>

namespace zantrix::ui {

// The handle is the widget pointer itself under another type. WidgetOf casts back without a check,
// so a handle must come from PromptOwnerOf or be null.
platform::PromptOwner* PromptOwnerOf(QWidget* widget) { return reinterpret_cast<platform::PromptOwner*>(widget); }
QWidget* WidgetOf(platform::PromptOwner* owner) { return reinterpret_cast<QWidget*>(owner); }

std::unique_ptr<QMessageBox> QtPrompts::BuildMessageBox(QWidget* owner, const std::string& text,
                                                        const std::string& caption, uint32_t style) {
  auto box = std::make_unique<QMessageBox>(owner);
  box->setText(QString::fromUtf8(text.c_str()));
  // The system's default caption when none is given.
  box->setWindowTitle(caption.empty() ? QStringLiteral("Error") : QString::fromUtf8(caption.c_str()));
  // The icon bits are compared as one value, not tested one by one; a value not listed here shows
  // no icon.
  switch (style & platform::kMbIconMask) {
    case platform::kMbIconError: box->setIcon(QMessageBox::Critical); break;
    case platform::kMbIconWarning: box->setIcon(QMessageBox::Warning); break;
    case platform::kMbIconInformation: box->setIcon(QMessageBox::Information); break;
    default: box->setIcon(QMessageBox::NoIcon); break;
  }
  // Any button set other than Yes/No gets a single OK button, and its default-button bits are then
  // ignored.
  if ((style & platform::kMbButtonMask) == platform::kMbYesNo) {
    box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    bool second = (style & platform::kMbDefaultMask) == platform::kMbDefButton2;
    box->setDefaultButton(second ? QMessageBox::No : QMessageBox::Yes);
  } else {
    box->setStandardButtons(QMessageBox::Ok);
    box->setDefaultButton(QMessageBox::Ok);
  }
  // Set while the box is still hidden: changing window flags hides a widget that is already
  // showing.
  if (style & platform::kMbTopMost) box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
  return box;
}

int QtPrompts::AnswerFor(QMessageBox::StandardButton button) {
  switch (button) {
    case QMessageBox::Yes: return platform::kIdYes;
    case QMessageBox::No: return platform::kIdNo;
    case QMessageBox::Ok: return platform::kIdOk;
    default: return platform::kIdCancel;
  }
}

int QtPrompts::MessageBox(platform::PromptOwner* owner, const std::string& text, const std::string& caption,
                          uint32_t style) {
  auto box = BuildMessageBox(WidgetOf(owner), text, caption, style);
  box->exec();
  auto* clicked = box->clickedButton();
  // Closing a Yes/No box without a choice is no Yes.
  if (!clicked) return (style & platform::kMbButtonMask) == platform::kMbYesNo ? platform::kIdNo : platform::kIdOk;
  return AnswerFor(box->standardButton(clicked));
}

bool QtPrompts::BrowseForFolder(platform::PromptOwner* owner, const std::string& title,
                                const std::string& initialFolder, std::string& folder) {
  QString chosen = QFileDialog::getExistingDirectory(WidgetOf(owner), QString::fromUtf8(title.c_str()),
                                                     QString::fromUtf8(initialFolder.c_str()));
  // An empty path means the user cancelled; folder then keeps the caller's value.
  if (chosen.isEmpty()) return false;
  folder = chosen.toStdString();
  return true;
}

}  // namespace zantrix::ui
