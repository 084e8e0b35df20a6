// The main window: dialog 102 with the page tab control on its left. Everything the program
// sets up happens in its initialisation sequence; its destroy sequence takes it down again.
#pragma once

#include <QDialog>
#include <QRect>
#include <array>
#include <cstdint>
#include <string>

#include "app/app_environment.h"
#include "devicepage/page_view.h"
#include "ui/artwork.h"

namespace zx {
struct SettingsStorage;
}
namespace zantrix::extensions {
class ExtensionRegistry;
}
namespace zantrix::hwid {
class ModelDatabase;
}
namespace zantrix::ui {
class PageTabControl;
}

namespace zantrix::app {

using devicepage::PageObject;
using devicepage::PageView;

// PlaceWindow flags: horizontal 1 left, 2 right, 4 centred; vertical 8 top, 16 bottom,
// 32 centred. Without a horizontal or vertical flag the window goes to the screen's corner.
inline constexpr uint32_t kPlaceLeft = 0x1;
inline constexpr uint32_t kPlaceRight = 0x2;
inline constexpr uint32_t kPlaceHCenter = 0x4;
inline constexpr uint32_t kPlaceTop = 0x8;
inline constexpr uint32_t kPlaceBottom = 0x10;
inline constexpr uint32_t kPlaceVCenter = 0x20;

// Where PlaceWindow puts a window of that frame size.
QPoint PlacementFor(QSize frameSize, uint32_t flags, const QRect& workArea, const QRect& screen);
// Moves the window inside its screen's work area, keeping its size.
void PlaceWindow(QWidget* window, uint32_t flags);

class MainDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kMaxPages = 8;
  static constexpr int kTitleSize = 1024;
  static constexpr int kTabControlId = 1001;
  static constexpr int kToolbarId = 3000;

  MainDialog(const AppEnvironment& environment, extensions::ExtensionRegistry& registry);
  ~MainDialog() override;

  // The window creation handler: appends the program version to the caption.
  bool Create();
  // The initialisation sequence, stages 1 to 23. Returns true.
  bool Initialise();
  // Shows the window and runs events until it is closed. It blocks no other window: the
  // log window beside it stays usable, as beside an owner-less modal dialog.
  void RunModal();
  // The destroy sequence, stages 1 to 12. Runs once; later calls do nothing.
  void Destroy();

  // The area right of the tab control and below the tool bar, in client coordinates.
  int GetPageArea(QRect* area) const;

  // Appends a page to both arrays. There is room for kMaxPages: a page beyond that is
  // refused (false) and its caller must not create its tab.
  bool HasRoomForPage() const { return pageCount_ < kMaxPages; }
  bool AppendPage(PageView* view, PageObject* object);

  int pageCount() const { return pageCount_; }
  PageView* pageView(int index) const { return pageViews_[index]; }
  PageObject* pageObject(int index) const { return pageObjects_[index]; }
  PageView* currentPage() const { return currentPage_; }
  ui::PageTabControl* tabControl() const { return tabControl_; }
  const ui::ImageList& imageList130() const { return imageList130_; }
  const ui::ImageList& imageList131() const { return imageList131_; }
  extensions::ExtensionRegistry& registry() const { return registry_; }
  const AppEnvironment& environment() const { return environment_; }
  zx::SettingsStorage* settings() const { return settings_; }
  hwid::ModelDatabase* modelDatabase() const { return modelDatabase_; }
  bool modelsReady() const { return modelsReady_; }

  // The one main window of the process, for the pages that reach its model database.
  static MainDialog* Instance() { return instance_; }

 private:
  const util::XmlDocumentFactory& Xml() const;

  // Initialisation stages, in order.
  void BuildLogFileName();          // 1
  void InitialiseLogLock();         // 2
  void InitialiseComAgain();        // 3
  void ScanExtensionFolders();      // 4
  void PrepareModelSettings();      // 5
  void OpenProgramSettings();       // 6, settings half
  void IdentifyHardware();          // 6, model half
  void CreateTemplateControls();    // 7
  void SetIcons();                  // 8
  void PlaceAtBottomCentre();       // 9
  void AttachPageTabControl();      // 10
  void ReadLogSettings();           // 11
  void CreateInformationPages();    // 12
  void BuildTitle();                // 13
  void LoadImageLists();            // 14
  void CreateViewWindow();          // 15
  void CreateToolbarFont();         // 16
  void BuildMainToolbar();          // 17
  void PlaceInformationPages();     // 18
  void CreateHomePage();            // 19
  void CreateModelDevicePages();    // 20
  void AddHomeTreeEntries();        // 21
  void CreateBuiltInDevicePages();  // 22
  void ShowFirstPage();             // 23

  // Destroy stages, in order.
  void ForgetCurrentPage();         // 1
  void DestroyInformationPages();   // 2
  void StopCaptureEverywhere();     // 3
  void DeleteHomePage();            // 4
  void DeleteToolbarFont();         // 5
  void DeleteDevicePages();         // 6
  void DeleteModelDatabase();       // 7
  void DestroyViewWindow();         // 8
  void SaveProgramSettings();       // 9
  void DeleteLogLock();             // 10
  void DefaultDestroy();            // 11
  void UninitialiseCom();           // 12

  const AppEnvironment& environment_;
  extensions::ExtensionRegistry& registry_;
  ui::PageTabControl* tabControl_ = nullptr;  // control 1001, a child of this window
  QWidget* toolbar_ = nullptr;             // control 3000; null until stage 17 builds it
  std::array<PageView*, kMaxPages> pageViews_{};
  std::array<PageObject*, kMaxPages> pageObjects_{};
  int32_t pageCount_ = 0;
  int32_t switchingPages_ = 0;
  PageView* currentPage_ = nullptr;
  ui::ImageList imageList131_;
  ui::ImageList imageList130_;
  bool destroyed_ = false;

  // Program settings: the open store of "Zantrix.xml" (null when it could not be opened)
  // and the two model settings read from it.
  zx::SettingsStorage* settings_ = nullptr;
  char modelDataFileName_[260] = {};
  int32_t apiVersion_ = 0;
  // The model database and whether it was loaded and the hardware identified.
  hwid::ModelDatabase* modelDatabase_ = nullptr;
  bool modelsReady_ = false;

  static MainDialog* instance_;
};

}  // namespace zantrix::app
