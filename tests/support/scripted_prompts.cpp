/*
 * Records each question before looking for an answer, so cancelled and unscripted ones are
 * recorded too, then takes the next scripted answer from the front of its queue.
 */
#include "support/scripted_prompts.h"

namespace zantrix::test {

int ScriptedPrompts::MessageBox(platform::PromptOwner* owner, const std::string& text, const std::string& caption,
                                uint32_t style) {
  messages.push_back({owner, text, caption, style});
  if (!messageAnswers.empty()) {
    int answer = messageAnswers.front();
    messageAnswers.pop_front();
    return answer;
  }
  return (style & platform::kMbButtonMask) == platform::kMbYesNo ? platform::kIdNo : platform::kIdOk;
}

bool ScriptedPrompts::BrowseForFolder(platform::PromptOwner*, const std::string& title, const std::string&,
                                      std::string& folder) {
  folderTitles.push_back(title);
  if (folderAnswers.empty()) return false;
  std::string answer = folderAnswers.front();
  folderAnswers.pop_front();
  // A scripted Cancel is used up like any other answer and leaves the caller's folder unchanged.
  if (answer.empty()) return false;
  folder = answer;
  return true;
}

}  // namespace zantrix::test
