// The main window: dialog 102 with the page tab control on its left. Everything the program
// sets up happens in its initialisation sequence; its destroy sequence takes it down again.
#pragma once

#include <QDialog>
#include <QRect>
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "app/app_environment.h"
#include "app/command_table.h"
#include "app/program_settings.h"
#include "app/timer_table.h"
#include "app/window_list.h"
#include "app/window_placement.h"
#include "devicepage/home_page.h"
#include "devicepage/page_host.h"
#include "devicepage/page_view.h"
#include "extensions/page_capacity.h"
#include "guard/ext_call.h"
#include "ui/artwork.h"
#include "ui/page_tree.h"

namespace zx {
struct ExtensionModule;
struct ModelSummary;
struct SettingsStorage;
}  // namespace zx
namespace zantrix::extensions {
class ExtensionRegistry;
}
namespace zantrix::devicepage {
class DevicePage;
}
namespace zantrix::hwid {
class ModelDatabase;
struct CardManagerEntry;
}  // namespace zantrix::hwid
namespace zantrix::ui {
class ComponentsPage;
class EmptyPage;
class LogOptionsPage;
class PageTabControl;
class PciDevicesPage;
class SplitterPanel;
class Toolbar;
}  // namespace zantrix::ui

namespace zantrix::app {

using devicepage::PageObject;
using devicepage::PageView;

class EnterEscapeFilter;
class QuitRequests;

class MainDialog : public QDialog,
                   public devicepage::PageHost,
                   public devicepage::HomePageHost,
                   public ui::TreeNotificationSink,
                   private CommandTarget {
  Q_OBJECT

 public:
  static constexpr int kMaxPages = extensions::kMaxPages;
  static constexpr int kTitleSize = 1024;
  static constexpr int kTabControlId = 1001;
  static constexpr int kToolbarId = 3000;

  MainDialog(const AppEnvironment& environment, extensions::ExtensionRegistry& registry);
  ~MainDialog() override;

  // The window creation handler: appends the program version to the caption.
  bool Create();
  // The initialisation sequence, the stages below in order. Returns true.
  bool Initialise();
  // Shows the window and runs events until it is closed. It blocks no other window: the
  // log window beside it stays usable, as beside an owner-less modal dialog. Each request of
  // quit (when given; not owned) closes the window, one that came before it is shown too.
  void RunModal(QuitRequests* quit = nullptr);
  // The destroy sequence, the stages below in order. Runs once; later calls do nothing.
  void Destroy();

  // PageHost: what the pages need of their main window.
  QWidget* HostWindow() override { return this; }
  zx::ZxWindow HostWindowHandle() override;
  // The area right of the tab control and below the tool bar, in client coordinates.
  int GetPageArea(QRect* area) const override;
  ui::Toolbar* MainToolbar() override { return toolbar_; }
  bool IsCaptureButtonPressed() const override;
  void SetCaptureButtonPressed(bool pressed) override;
  void ManageWindow(void* provider, int32_t key, int32_t operation, int32_t arg) override;
  bool StartTimer(void* client, int32_t value, int32_t milliseconds) override;
  bool StopTimer(void* client, int32_t value) override;
  ui::SplitterPanel* ViewWindow() override { return viewWindow_; }
  const extensions::ExtensionRegistry& Registry() const override { return registry_; }
  platform::Prompts* Prompts() override { return environment_.prompts; }
  const util::XmlDocumentFactory& Xml() const override;
  std::FILE* StartupReport() override { return environment_.skipReport; }

  // HomePageHost: the page arrays and the information pages, for the home page.
  int32_t PageCount() const override { return pageCount_; }
  PageView* PageViewEntry(int32_t index) const override;
  PageObject* PageObjectEntry(int32_t index) const override;
  QWidget* InformationPage(int32_t dialogId) const override;

  // TreeNotificationSink: a page tree's selection is about to change; the page shown now
  // decides (nothing decides without one).
  void TreeSelChanging(const ui::TreeSelChanging& notification, int32_t* result) override;

  // A command of the tool bars (or the menu ids 1003, 1007-1009), as a click sends it.
  bool OnCommand(uint32_t commandId) { return RunCommand(*this, commandId); }
  // The tab selection changed to index.
  int32_t OnTabSelectionChanged(int index) { return SwitchPage(*this, index); }

  // Entry 0 of the page arrays is the home page (CreateHomePage), so device pages take entries
  // and tabs from 1 on and tab i stays entry i.
  //
  // Appends a page to both arrays; the window owns object (view is its view) and ends it in
  // the destroy sequence. There is room for kMaxPages: a page beyond that is refused (false,
  // object destroyed at once) and its caller must not create its tab.
  bool HasRoomForPage() const { return pageCount_ < kMaxPages; }
  bool AppendPage(PageView* view, std::unique_ptr<PageObject> object);

  int pageCount() const { return pageCount_; }
  int32_t switchingPages() const { return switchingPages_; }
  const QFont* toolbarFont() const { return font_.get(); }
  const WindowList& windowList() const { return windowList_; }
  const TimerTable& timerTable() const { return timerTable_; }
  PageView* pageView(int index) const { return pageViews_[index]; }
  PageObject* pageObject(int index) const { return pageObjects_[index].get(); }
  PageView* currentPage() const { return currentPage_; }
  ui::PageTabControl* tabControl() const { return tabControl_; }
  const ui::ImageList& imageList130() const { return imageList130_; }
  const ui::ImageList& imageList131() const { return imageList131_; }
  extensions::ExtensionRegistry& registry() const { return registry_; }
  const AppEnvironment& environment() const { return environment_; }
  zx::SettingsStorage* settings() const { return settings_; }
  hwid::ModelDatabase* modelDatabase() const { return modelDatabase_; }
  devicepage::HomePage* homePage() const { return homePage_; }
  ui::ComponentsPage* componentsPage() const { return componentsPage_; }
  ui::PciDevicesPage* pciDevicesPage() const { return pciDevicesPage_; }
  ui::EmptyPage* emptyPage() const { return emptyPage_; }
  ui::LogOptionsPage* logOptionsPage() const { return logOptionsPage_; }
  bool modelsReady() const { return modelsReady_; }

  // The one main window of the process, for the pages that reach its model database.
  static MainDialog* Instance() { return instance_; }

 private:
  // CommandTarget.
  PageView* CurrentPage() const override { return currentPage_; }
  void SetCurrentPage(PageView* page) override { currentPage_ = page; }
  PageView* PageViewAt(int index) const override;
  void RequestClose() override;
  void ShowMessage(const char* text, const char* caption) override;
  void SetSwitchingPages(int32_t switching) override { switchingPages_ = switching; }

  // Runs Setup on a new device page for entry and appends it; a page that fails its set-up
  // or finds no room goes at once.
  void TryDevicePage(const hwid::CardManagerEntry& entry, const zx::ModelSummary* models, int count);

  // Who an extension object handed to a host service belongs to: its page and module.
  struct Caller {
    devicepage::DevicePage* page = nullptr;
    const zx::ExtensionModule* module = nullptr;
  };
  // The device page (listed, or under set-up) whose component object is; failing that, the
  // module whose call the calling thread is in (a plug-in starts its timer from Init, before
  // its page lists it) and the page that module serves. Nothing when neither tells.
  Caller CallerOf(void* object) const;
  // A call made for page into module threw; its notes say so while the page lives.
  void NoteThrownCall(guard::ExtCall what, const zx::ExtensionModule* module, const void* page);
  // The window is about to call object of module for page as a window provider: the page
  // names what its table lacks.
  void NoteMissingSlots(const zx::ExtensionModule* module, const void* page, const void* object);

  // Initialisation stages, in order.
  void BuildLogFileName();
  void ScanExtensionFolders();
  void PrepareModelSettings();
  void OpenProgramSettings();
  void IdentifyHardware();
  void CreateTemplateControls();
  void SetIcons();
  void PlaceAtBottomCentre();
  void AttachPageTabControl();
  void ReadLogSettings();
  void CreateInformationPages();
  void BuildTitle();
  void LoadImageLists();
  void CreateViewWindow();
  void CreateToolbarFont();
  void BuildMainToolbar();
  void PlaceInformationPages();
  void CreateHomePage();
  void CreateModelDevicePages();
  void AddHomeTreeEntries();
  void CreateBuiltInDevicePages();
  void AttachDeviceViews(int32_t attach);  // after the built-in pages; before the pages go
  void ShowFirstPage();

  // Destroy stages, in order.
  void ForgetCurrentPage();
  void DestroyInformationPages();
  void StopCaptureEverywhere();
  void DeleteHomePage();
  void DeleteToolbarFont();
  void DeleteDevicePages();
  void DeleteModelDatabase();
  void DestroyViewWindow();
  void SaveProgramSettings();
  void DefaultDestroy();

  const AppEnvironment& environment_;
  extensions::ExtensionRegistry& registry_;
  ui::PageTabControl* tabControl_ = nullptr;  // control 1001, a child of this window
  ui::Toolbar* toolbar_ = nullptr;            // control 3000; null until BuildMainToolbar builds it
  ui::SplitterPanel* viewWindow_ = nullptr;   // "Zantrix View"; null until CreateViewWindow
  // The information pages, children of this window from CreateInformationPages to DestroyInformationPages.
  ui::ComponentsPage* componentsPage_ = nullptr;  // dialog 3000
  ui::PciDevicesPage* pciDevicesPage_ = nullptr;  // dialog 3001
  ui::EmptyPage* emptyPage_ = nullptr;            // dialog 3003
  ui::LogOptionsPage* logOptionsPage_ = nullptr;  // dialog 3002
  devicepage::HomePage* homePage_ = nullptr;      // entry 0, from CreateHomePage to DeleteHomePage
  std::unique_ptr<QFont> font_;                   // the tool bars' font, from CreateToolbarFont to DeleteToolbarFont
  WindowList windowList_;
  TimerTable timerTable_;
  std::unique_ptr<EnterEscapeFilter> keyFilter_;
  std::array<PageView*, kMaxPages> pageViews_{};
  std::array<std::unique_ptr<PageObject>, kMaxPages> pageObjects_{};
  // The device page whose Setup runs now: its extensions start timers from their Init.
  devicepage::DevicePage* settingUp_ = nullptr;
  int32_t pageCount_ = 0;
  int32_t switchingPages_ = 0;
  PageView* currentPage_ = nullptr;
  ui::ImageList imageList131_;
  ui::ImageList imageList130_;
  bool destroyed_ = false;

  // Program settings: the open store of "Zantrix.xml" (null when it could not be opened)
  // and the two model settings read from it.
  zx::SettingsStorage* settings_ = nullptr;
  char modelDataFileName_[settings::kSettingTextSize] = {};
  int32_t apiVersion_ = 0;
  // The model database and whether it was loaded and the hardware identified.
  hwid::ModelDatabase* modelDatabase_ = nullptr;
  bool modelsReady_ = false;

  static MainDialog* instance_;
};

}  // namespace zantrix::app
