// Test helper: opens a settings file, writes one setting and releases the store, which
// saves; prints every message the store shows as "message: <caption>|<text>". The
// permission tests run it as an unprivileged user.
//
//   zx_settings_store_once <file>
#include <cstdio>
#include <string>

#include "platform/prompts.h"
#include "settings/settings_store.h"

namespace {

class PrintedPrompts final : public zantrix::platform::Prompts {
 public:
  int MessageBox(zantrix::platform::PromptOwner*, const std::string& text, const std::string& caption,
                 uint32_t) override {
    std::printf("message: %s|%s\n", caption.c_str(), text.c_str());
    return zantrix::platform::kIdOk;
  }
  bool BrowseForFolder(zantrix::platform::PromptOwner*, const std::string&, const std::string&, std::string&) override {
    return false;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  PrintedPrompts prompts;
  zx::SettingsStorage* store = nullptr;
  if (!zantrix::settings::OpenSettingsFile(argv[1], &store, zantrix::util::DefaultXmlDocumentFactory(), &prompts))
    return 1;
  int32_t value = 1;
  store->SetValue("X", 1, 0, &value);
  store->Release();
  std::printf("done\n");
  return 0;
}
