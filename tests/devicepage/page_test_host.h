// A small main window for device page tests: a real main tool bar with the Capture button, a
// real tab control, a timer table and a window list that only record, and an extension
// registry over a folder of the test's own into which fixtures are copied.
#pragma once

#include <QWidget>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "devicepage/device_page.h"
#include "devicepage/page_host.h"
#include "extensions/extension_registry.h"
#include "hwid/model_records.h"
#include "support/scripted_prompts.h"
#include "support/temp_dir.h"
#include "ui/artwork.h"
#include "ui/page_tab_control.h"
#include "ui/toolbar.h"
#include "util/xml_document.h"

namespace zantrix::devicepage::test {

inline constexpr uint32_t kCaptureCommand = 2746;

class TestHost : public QWidget, public PageHost {
 public:
  TestHost();
  ~TestHost() override;

  // Copies fixture <name>.dll into the folder of kind (1, 2, 3) as <as> (default the same name).
  void Place(const std::string& fixture, int32_t kind, const std::string& as = "");
  // Where Place takes a fixture from, for the shape this run uses.
  static std::string FixturePath(const std::string& fixture);
  // True in the run over fixtures whose Component is a pointer of its own.
  static bool SeparateShape();
  // Copies any module file into the folder of kind as <as>.
  void PlaceFile(const std::string& from, int32_t kind, const std::string& as);
  // Scans the three folders; call once after placing.
  void Scan() { registry_->ScanAll(); }

  // A card manager entry naming name, with optional (flags, dll) pairs.
  static hwid::CardManagerEntry Entry(const std::string& name, std::vector<std::pair<uint32_t, std::string>> dlls = {});

  // A page set up over the entry; null when Setup answered 0 (the page is gone then).
  std::unique_ptr<DevicePage> MakePage(const std::string& cardManager);

  // PageHost
  QWidget* HostWindow() override { return this; }
  zx::ZxWindow HostWindowHandle() override { return 0x4242; }
  int GetPageArea(QRect* area) const override;
  ui::Toolbar* MainToolbar() override { return mainBar; }
  bool IsCaptureButtonPressed() const override { return mainBar->IsPressed(kCaptureCommand); }
  void SetCaptureButtonPressed(bool pressed) override { mainBar->SetPressed(kCaptureCommand, pressed); }
  void ManageWindow(void* provider, int32_t key, int32_t operation, int32_t arg) override;
  bool StartTimer(void* client, int32_t value, int32_t milliseconds) override;
  bool StopTimer(void* client, int32_t value) override;
  ui::SplitterPanel* ViewWindow() override { return viewWindow; }
  const extensions::ExtensionRegistry& Registry() const override { return *registry_; }
  platform::Prompts* Prompts() override { return &prompts; }
  const util::XmlDocumentFactory& Xml() const override { return *xml; }
  std::FILE* StartupReport() override { return report; }

  zantrix::test::TempDir dir;
  zantrix::test::ScopedWorkingFolder working{dir.path()};
  zantrix::test::ScriptedPrompts prompts;
  const util::XmlDocumentFactory* xml = &util::DefaultXmlDocumentFactory();
  ui::Toolbar* mainBar;
  ui::PageTabControl* tabs;
  ui::SplitterPanel* viewWindow = nullptr;
  std::FILE* report = nullptr;  // Not owned.
  ui::ImageList treeImages;
  ui::ImageList toolImages;

  struct Timer {
    void* client;
    int32_t value;
    int32_t milliseconds;
  };
  std::vector<Timer> timers;  // at most 32
  struct Managed {
    void* provider;
    int32_t key, operation, arg;
  };
  std::vector<Managed> managed;

 private:
  std::unique_ptr<extensions::ExtensionRegistry> registry_;
};

}  // namespace zantrix::devicepage::test
