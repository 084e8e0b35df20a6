// Test helper: saves a settings file in a loop until it is killed. Every round opens the
// file, moves all its settings to the next generation and releases the store, which saves.
//
//   zx_settings_save_loop <file> <settings per round>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "settings/settings_store.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const char* file = argv[1];
  int count = std::atoi(argv[2]);
  for (;;) {
    zx::SettingsStorage* store = nullptr;
    if (!zantrix::settings::OpenSettingsFile(file, &store, zantrix::util::DefaultXmlDocumentFactory(), nullptr))
      return 1;
    int32_t generation = 0;
    store->GetValue("Generation", nullptr, nullptr, &generation);
    ++generation;
    store->SetValue("Generation", 1, 0, &generation);
    for (int i = 0; i < count; ++i) {
      std::string name = "S" + std::to_string(i);
      std::string value = "generation " + std::to_string(generation) + " of setting " + std::to_string(i);
      store->SetValue(name.c_str(), 3, 0, value.c_str());
    }
    store->Release();
  }
}
