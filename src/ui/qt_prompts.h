// The user's answers, asked with real Qt dialogs.
#pragma once

#include <QMessageBox>
#include <memory>

#include "platform/prompts.h"

namespace zantrix::ui {

// The owner handle for a widget, and the widget behind one (null for null).
platform::PromptOwner* PromptOwnerOf(QWidget* widget);
QWidget* WidgetOf(platform::PromptOwner* owner);

class QtPrompts final : public platform::Prompts {
 public:
  int MessageBox(platform::PromptOwner* owner, const std::string& text, const std::string& caption,
                 uint32_t style) override;
  bool BrowseForFolder(platform::PromptOwner* owner, const std::string& title, const std::string& initialFolder,
                       std::string& folder) override;

  // The box MessageBox shows, built but not run, so its buttons, default, icon and window
  // flags can be checked without a user.
  static std::unique_ptr<QMessageBox> BuildMessageBox(QWidget* owner, const std::string& text,
                                                      const std::string& caption, uint32_t style);
  // The answer id for a button of a box built by BuildMessageBox.
  static int AnswerFor(QMessageBox::StandardButton button);
};

}  // namespace zantrix::ui
