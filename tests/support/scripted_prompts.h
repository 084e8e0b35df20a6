// Answers the program's questions from a script and records every one it was asked.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/prompts.h"

namespace zantrix::test {

struct AskedMessage {
  platform::PromptOwner* owner;
  std::string text;
  std::string caption;
  uint32_t style;
};

class ScriptedPrompts final : public platform::Prompts {
 public:
  // Answers given in order; when the script is empty, message boxes answer kIdOk (kIdNo
  // for Yes/No boxes) and the folder picker is cancelled.
  std::deque<int> messageAnswers;
  std::deque<std::string> folderAnswers;  // an empty string means Cancel

  std::vector<AskedMessage> messages;
  std::vector<std::string> folderTitles;

  int MessageBox(platform::PromptOwner* owner, const std::string& text, const std::string& caption,
                 uint32_t style) override;
  bool BrowseForFolder(platform::PromptOwner* owner, const std::string& title, const std::string& initialFolder,
                       std::string& folder) override;
};

}  // namespace zantrix::test
