// Questions put to the user: message boxes and the folder picker. The program talks to this
// interface; the windowed build answers with real dialogs, tests answer it themselves.
#pragma once

#include <cstdint>
#include <string>

namespace zantrix::platform {

// The window a question belongs to, opaque to this layer: the user-interface layer makes one
// from its widgets (ui::PromptOwnerOf) and reads it back. Null means no owner window.
struct PromptOwner;

// Message box styles and answers, with the values the program has always used.
inline constexpr uint32_t kMbOk = 0x0;
inline constexpr uint32_t kMbYesNo = 0x4;
inline constexpr uint32_t kMbIconError = 0x10;
inline constexpr uint32_t kMbIconWarning = 0x30;
inline constexpr uint32_t kMbIconInformation = 0x40;
inline constexpr uint32_t kMbDefButton2 = 0x100;
inline constexpr uint32_t kMbTopMost = 0x40000;
inline constexpr uint32_t kMbButtonMask = 0xF;
inline constexpr uint32_t kMbIconMask = 0xF0;
inline constexpr uint32_t kMbDefaultMask = 0xF00;

inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

class Prompts {
 public:
  virtual ~Prompts() = default;
  // owner may be null (no owner window). An empty caption means the default caption.
  // Returns the id of the button chosen.
  virtual int MessageBox(PromptOwner* owner, const std::string& text, const std::string& caption, uint32_t style) = 0;
  // The folder picker. true with a chosen folder in folder; false when cancelled.
  virtual bool BrowseForFolder(PromptOwner* owner, const std::string& title, const std::string& initialFolder,
                               std::string& folder) = 0;
};

}  // namespace zantrix::platform
