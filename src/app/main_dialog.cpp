#include "app/main_dialog.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/key_filter.h"
#include "app/main_toolbar.h"
#include "app/program_settings.h"
#include "app/quit_requests.h"
#include "app/startup_pages.h"
#include "app/tool_tip_texts.h"
#include "devicepage/device_page.h"
#include "devicepage/extension_call.h"
#include "extensions/extension_registry.h"
#include "hwid/model_database.h"
#include "logging/log_state.h"
#include "platform/file_version.h"
#include "platform/folder_scan.h"
#include "program_version.h"
#include "ui/dialog_units.h"
#include "ui/page_tab_control.h"
#include "ui/pages/components_page.h"
#include "ui/pages/empty_page.h"
#include "ui/pages/log_options_page.h"
#include "ui/pages/pci_devices_page.h"
#include "ui/pages/splitter_panel.h"
#include "ui/qt_prompts.h"
#include "ui/screen_fit.h"
#include "ui/toolbar.h"
#include "ui/widget_util.h"
#include "util/text_cut.h"
#include "zantrix/component.h"

namespace zantrix::app {

MainDialog* MainDialog::instance_ = nullptr;

namespace {

// Dialog 102.
constexpr const char* kCaption = "Zantrix";
constexpr int kDialogWidth = 465;
constexpr int kDialogHeight = 135;
constexpr int kTabX = 2, kTabY = 0, kTabWidth = 130, kTabHeight = 135;
constexpr unsigned kVersion[4] = {ZX_PROGRAM_VERSION_PARTS};

std::string WindowTextCut(const QWidget* w) {
  // The window text as it is read back: at most 1023 bytes.
  std::string text = ui::WindowText(w).toStdString();
  if (text.size() > MainDialog::kTitleSize - 1) text.resize(MainDialog::kTitleSize - 1);
  return text;
}

}  // namespace

MainDialog::MainDialog(const AppEnvironment& environment, extensions::ExtensionRegistry& registry)
    : QDialog(nullptr),
      environment_(environment),
      registry_(registry),
      windowList_(
          this,
          [this](const zx::ExtensionModule* module, const void* page) {
            NoteThrownCall(guard::ExtCall::kGetWindow, module, page);
          },
          [this](const zx::ExtensionModule* module, const void* page, const void* object) {
            NoteMissingSlots(module, page, object);
          }),
      timerTable_(this, [this](const zx::ExtensionModule* module,
                               const void* page) { NoteThrownCall(guard::ExtCall::kOnTimer, module, page); }),
      keyFilter_(std::make_unique<EnterEscapeFilter>(this)) {
  // Pop-up with caption and system menu; no minimise or maximise box.
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setObjectName(QStringLiteral("mainDialog102"));
  ui::SetWindowText(this, QString::fromUtf8(kCaption));
  instance_ = this;
}

MainDialog::~MainDialog() {
  Destroy();
  if (instance_ == this) instance_ = nullptr;
}

bool MainDialog::Create() {
  char text[kTitleSize];
  util::CopyCut(text, sizeof text, WindowTextCut(this).c_str());
  char version[64];
  std::snprintf(version, sizeof version, " [%X, %X, %X, %X] ", kVersion[0], kVersion[1], kVersion[2], kVersion[3]);
  util::AppendCut(text, sizeof text, version);
  ui::SetWindowText(this, QString::fromUtf8(text));
  return true;
}

bool MainDialog::Initialise() {
  BuildLogFileName();
  ScanExtensionFolders();
  PrepareModelSettings();
  OpenProgramSettings();
  IdentifyHardware();
  CreateTemplateControls();
  SetIcons();
  PlaceAtBottomCentre();
  AttachPageTabControl();
  ReadLogSettings();
  CreateInformationPages();
  BuildTitle();
  LoadImageLists();
  CreateViewWindow();
  CreateToolbarFont();
  BuildMainToolbar();
  PlaceInformationPages();
  CreateHomePage();
  CreateModelDevicePages();
  AddHomeTreeEntries();
  CreateBuiltInDevicePages();
  ShowFirstPage();
  return true;
}

void MainDialog::RunModal(QuitRequests* quit) {
  // QDialog::exec() would make the window application-modal and shut the log window out. The
  // application's own loop runs instead of a local one, so that QCoreApplication::quit() is
  // heard (outside exec() it does nothing); the window's close ends it.
  bool closed = false;
  QMetaObject::Connection ending = connect(this, &QDialog::finished, this, [&closed] {
    closed = true;
    QCoreApplication::exit(0);
  });
  if (quit) quit->SetHandler([this] { RequestClose(); });
  show();
  if (quit && quit->requested()) RequestClose();
  // An exit() before exec() would be forgotten by it.
  if (!closed) QCoreApplication::exec();
  if (quit) quit->SetHandler({});
  disconnect(ending);
}

void MainDialog::Destroy() {
  if (destroyed_) return;
  destroyed_ = true;
  ForgetCurrentPage();
  DestroyInformationPages();
  StopCaptureEverywhere();
  DeleteHomePage();
  DeleteToolbarFont();
  DeleteDevicePages();
  DeleteModelDatabase();
  DestroyViewWindow();
  SaveProgramSettings();
  DefaultDestroy();
}

const util::XmlDocumentFactory& MainDialog::Xml() const {
  return environment_.xml ? *environment_.xml : util::DefaultXmlDocumentFactory();
}

// --- initialisation stages ---------------------------------------------------------------

void MainDialog::BuildLogFileName() {
  const platform::Clock& clock = environment_.clock ? *environment_.clock : platform::DefaultClock();
  logging::TheLogState().BuildFileName(clock.Now());
}

void MainDialog::ScanExtensionFolders() { registry_.ScanAll(); }

// The model settings' defaults, "Zantrix.xml" and the two settings read
// from it; then, only with an open settings file, the model database and the hardware.
void MainDialog::PrepareModelSettings() {
  settings::PrepareModelSettings(modelDataFileName_, apiVersion_, modelsReady_);
}
void MainDialog::OpenProgramSettings() {
  settings_ = app::OpenProgramSettings(Xml(), environment_.prompts, this);
  settings::ReadModelSettings(settings_, modelDataFileName_, apiVersion_);
}
void MainDialog::IdentifyHardware() {
  if (!settings_) return;
  modelDatabase_ = new hwid::ModelDatabase(Xml(), environment_.prompts, environment_.sysfsRoot);
  // A database that failed to load stays, with empty tables.
  if (modelDatabase_->LoadModelFile(modelDataFileName_) != 1) return;
  modelDatabase_->ScanPciDevices(apiVersion_);
  modelsReady_ = true;
}

// The template's size, or less on a screen too small for it (at 200 %, say): everything the
// window holds is placed from its size afterwards, so the page area right of the tab control
// takes what is left, and the tab control ends at the bottom edge.
void MainDialog::CreateTemplateControls() {
  setFont(QFont(QStringLiteral("Verdana"), 8));
  ui::DialogUnits units(font());
  setFixedSize(ui::FitToScreen(this, units.Size(kDialogWidth, kDialogHeight)));
  tabControl_ = new ui::PageTabControl(this);
  QRect tab = units.Rect(kTabX, kTabY, kTabWidth, kTabHeight);
  tab.setHeight(std::min(tab.height(), height() - tab.top()));
  tabControl_->setGeometry(tab);
}

void MainDialog::SetIcons() { setWindowIcon(ui::ProgramIcon()); }

void MainDialog::PlaceAtBottomCentre() {
  PlaceWindow(this, kPlaceHCenter | kPlaceBottom);
  raise();
}

// The control exists since CreateTemplateControls; here it gets its tool tips and its selection handler.
void MainDialog::AttachPageTabControl() {
  // Tab tool tips are asked for by tab index, as tool ids: only the first tab has a text.
  tabControl_->SetToolTipSource([](int index) {
    const char* text = index == 0 ? ToolTipText(0) : nullptr;
    return text ? QString::fromUtf8(text) : QString();
  });
  connect(tabControl_, &ui::PageTabControl::selectionChanged, this,
          [this](int index) { OnTabSelectionChanged(index); });
}

// Without an open settings file the log state stays empty and 0: nothing is logged.
void MainDialog::ReadLogSettings() {
  settings::ReadLogSettings(settings_, logging::TheLogState(), settings::DefaultLogFolder(environment_.homeFolder));
}

// Hidden until the home tree shows one; the lists are filled here, once.
void MainDialog::CreateInformationPages() {
  componentsPage_ = new ui::ComponentsPage(this, registry_);
  pciDevicesPage_ = new ui::PciDevicesPage(this, modelDatabase_);
  emptyPage_ = new ui::EmptyPage(this);
  logOptionsPage_ = new ui::LogOptionsPage(this, logging::TheLogState(), environment_.prompts);
}

void MainDialog::BuildTitle() {
  char title[kTitleSize];
  util::CopyCut(title, sizeof title, WindowTextCut(this).c_str());
  extensions::ExtensionTable managers = registry_.Table(zx::kCardManager);
  for (int32_t i = 0; i < managers.count; ++i) {
    const zx::ExtensionModule& record = managers.records[i];
    char version[platform::kMaxPath] = "";
    platform::GetModuleFileVersion(record.module, version, sizeof version);
    util::AppendCut(title, sizeof title, " ");
    util::AppendCut(title, sizeof title, record.name);
    util::AppendCut(title, sizeof title, " [");
    util::AppendCut(title, sizeof title, version);
    util::AppendCut(title, sizeof title, "]");
  }
  ui::SetWindowText(this, QString::fromUtf8(title));
}

void MainDialog::LoadImageLists() {
  imageList131_ = ui::ImageList::Load(ui::kBitmapHot);
  imageList130_ = ui::ImageList::Load(ui::kBitmapNormal);
}

// Hidden until a component shows a view in it; owned by this window as a tool window.
void MainDialog::CreateViewWindow() { viewWindow_ = new ui::SplitterPanel(this); }

void MainDialog::CreateToolbarFont() { font_ = std::make_unique<QFont>(MainToolbarFont()); }

void MainDialog::BuildMainToolbar() {
  QRect tab;
  ui::GetWindowRectInParent(tabControl_, &tab);
  toolbar_ = app::BuildMainToolbar(this, *font_, imageList131_, imageList130_, tab.left() + tab.width());
  connect(toolbar_, &ui::Toolbar::commandTriggered, this, [this](uint32_t id) { OnCommand(id); });
  toolbar_->show();
}

void MainDialog::PlaceInformationPages() {
  QRect area;
  GetPageArea(&area);
  for (QWidget* page : {static_cast<QWidget*>(componentsPage_), static_cast<QWidget*>(pciDevicesPage_),
                        static_cast<QWidget*>(emptyPage_), static_cast<QWidget*>(logOptionsPage_)}) {
    if (!page) continue;
    page->setGeometry(area);
    page->update();
  }
}

// Before any device page: "Home" is tab 0 and the home page entry 0.
void MainDialog::CreateHomePage() {
  pageCount_ = 0;
  auto home = std::make_unique<devicepage::HomePage>();
  homePage_ = home.get();
  homePage_->Setup(this, tabControl_, imageList131_, imageList130_);
  pageViews_[0] = homePage_;
  pageObjects_[0] = std::move(home);
  pageCount_ = 1;
}
void MainDialog::CreateModelDevicePages() {
  if (!modelsReady_ || !modelDatabase_) {
    if (environment_.prompts)
      environment_.prompts->MessageBox(ui::PromptOwnerOf(this), kModelsNotReadyText, kModelsNotReadyCaption,
                                       platform::kMbOk);
    return;
  }
  // Every page gets the summaries of all identified models, not only its category's.
  std::vector<zx::ModelSummary> summaries = BuildModelSummaries(*modelDatabase_);
  for (const hwid::CardManagerEntry& entry : SelectedEntries(*modelDatabase_))
    TryDevicePage(entry, summaries.data(), static_cast<int>(summaries.size()));
}

void MainDialog::AddHomeTreeEntries() {
  if (homePage_) homePage_->AddLogOptionItems();
}

void MainDialog::CreateBuiltInDevicePages() {
  const BuiltInEntry* entries = BuiltInEntries();
  for (int i = 0; i < kBuiltInEntryCount; ++i) TryDevicePage(entries[i].entry, &entries[i].summary, 1);
  AttachDeviceViews(1);
}

// The views the components offer go to "Zantrix View" once every page exists, and come out
// again before their pages go; without this nothing ever asks a component for its views.
void MainDialog::AttachDeviceViews(int32_t attach) {
  for (int32_t i = 1; i < pageCount_; ++i)
    if (pageViews_[i]) pageViews_[i]->AttachViews(attach);
}

void MainDialog::TryDevicePage(const hwid::CardManagerEntry& entry, const zx::ModelSummary* models, int count) {
  // Without room in the arrays the page is not made at all, so it leaves no tab behind:
  // tab i stays entry i.
  if (!HasRoomForPage()) return;
  auto page = std::make_unique<devicepage::DevicePage>(this);
  settingUp_ = page.get();
  const int32_t made = page->Setup(this, tabControl_, entry, models, count, imageList131_, imageList130_);
  settingUp_ = nullptr;
  if (made != 1) return;
  PageView* view = page->view();
  AppendPage(view, std::move(page));
}

void MainDialog::ShowFirstPage() {
  if (pageCount_ >= 1 && pageViews_[0]) {
    currentPage_ = pageViews_[0];
    currentPage_->Show(1);
  }
}

// --- destroy stages ----------------------------------------------------------------------

void MainDialog::ForgetCurrentPage() { currentPage_ = nullptr; }
void MainDialog::DestroyInformationPages() {
  delete componentsPage_;
  componentsPage_ = nullptr;
  delete pciDevicesPage_;
  pciDevicesPage_ = nullptr;
  delete emptyPage_;
  emptyPage_ = nullptr;
  delete logOptionsPage_;
  logOptionsPage_ = nullptr;
}

// The home page forwards the stop to every device page, before any of them goes.
void MainDialog::StopCaptureEverywhere() {
  if (pageCount_ >= 1 && pageViews_[0]) pageViews_[0]->Capture(devicepage::kCaptureStop);
}

void MainDialog::DeleteHomePage() {
  if (pageCount_ >= 1) {
    pageObjects_[0].reset();
    pageViews_[0] = nullptr;
    homePage_ = nullptr;
  }
}

void MainDialog::DeleteToolbarFont() { font_.reset(); }

void MainDialog::DeleteDevicePages() {
  AttachDeviceViews(0);
  // Each page goes at once; host services an extension still holds outlive their page and
  // refuse every call.
  for (int32_t i = 1; i < pageCount_; ++i) {
    pageObjects_[i].reset();
    pageViews_[i] = nullptr;
  }
}

void MainDialog::DeleteModelDatabase() {
  delete modelDatabase_;
  modelDatabase_ = nullptr;
}
void MainDialog::DestroyViewWindow() {
  delete viewWindow_;
  viewWindow_ = nullptr;
}
void MainDialog::SaveProgramSettings() {
  settings::SaveProgramSettings(settings_, logging::TheLogState(), settings::DefaultLogFolder(environment_.homeFolder));
}
void MainDialog::DefaultDestroy() { hide(); }

// --- pages and their area ----------------------------------------------------------------

bool MainDialog::AppendPage(PageView* view, std::unique_ptr<PageObject> object) {
  if (!HasRoomForPage()) return false;
  pageViews_[pageCount_] = view;
  pageObjects_[pageCount_] = std::move(object);
  ++pageCount_;
  return true;
}

PageView* MainDialog::PageViewEntry(int32_t index) const {
  return index >= 0 && index < pageCount_ ? pageViews_[index] : nullptr;
}

PageObject* MainDialog::PageObjectEntry(int32_t index) const {
  return index >= 0 && index < pageCount_ ? pageObjects_[index].get() : nullptr;
}

QWidget* MainDialog::InformationPage(int32_t dialogId) const {
  switch (dialogId) {
    case ui::ComponentsPage::kDialogId: return componentsPage_;
    case ui::PciDevicesPage::kDialogId: return pciDevicesPage_;
    case ui::LogOptionsPage::kDialogId: return logOptionsPage_;
    case ui::EmptyPage::kDialogId: return emptyPage_;
    default: return nullptr;
  }
}

PageView* MainDialog::PageViewAt(int index) const {
  return index >= 0 && index < pageCount_ ? pageViews_[index] : nullptr;
}

void MainDialog::RequestClose() {
  // Only asks: the modal run ends and the destroy sequence runs after it, never inside a
  // command (a halt may be waiting further down the stack).
  close();
}

void MainDialog::ShowMessage(const char* text, const char* caption) {
  if (environment_.prompts) environment_.prompts->MessageBox(ui::PromptOwnerOf(this), text, caption, platform::kMbOk);
}

zx::ZxWindow MainDialog::HostWindowHandle() { return static_cast<zx::ZxWindow>(winId()); }

bool MainDialog::IsCaptureButtonPressed() const { return toolbar_ && toolbar_->IsPressed(kCmdCapture); }

void MainDialog::SetCaptureButtonPressed(bool pressed) {
  if (toolbar_) toolbar_->SetPressed(kCmdCapture, pressed);
}

void MainDialog::ManageWindow(void* provider, int32_t key, int32_t operation, int32_t arg) {
  const Caller caller = operation == WindowList::kAppend ? CallerOf(provider) : Caller{};
  windowList_.Manage(provider, key, operation, arg, caller.module, caller.page);
}

bool MainDialog::StartTimer(void* client, int32_t value, int32_t milliseconds) {
  // The client's module, so that a tick that never returns can be told by name.
  const Caller caller = CallerOf(client);
  return timerTable_.Start(client, value, milliseconds, caller.module, caller.page);
}

bool MainDialog::StopTimer(void* client, int32_t value) { return timerTable_.Stop(client, value); }

// --- who calls the window's services -----------------------------------------------------

MainDialog::Caller MainDialog::CallerOf(void* object) const {
  std::vector<devicepage::DevicePage*> pages;
  for (int32_t i = 0; i < pageCount_; ++i)
    if (auto* page = dynamic_cast<devicepage::DevicePage*>(pageObjects_[i].get())) pages.push_back(page);
  if (settingUp_) pages.push_back(settingUp_);
  for (devicepage::DevicePage* page : pages)
    if (const zx::ExtensionModule* module = page->FindComponentModule(object)) return {page, module};

  // Only a record of the registry counts: the mark is an address, never followed before that.
  const void* running = devicepage::InExtensionCall::Module();
  const zx::ExtensionModule* module = nullptr;
  for (int32_t kind : {zx::kCardManager, zx::kFilter, zx::kPlugIn}) {
    const extensions::ExtensionTable table = registry_.Table(kind);
    for (int32_t i = 0; i < table.count && !module; ++i)
      if (&table.records[i] == running) module = &table.records[i];
  }
  if (!module) return {};
  if (settingUp_) return {settingUp_, module};
  for (devicepage::DevicePage* page : pages) {
    const devicepage::ComponentSet& set = page->components();
    for (int32_t i = 0; i < set.componentCount(); ++i)
      if (set.module(i) == module) return {page, module};
  }
  return {nullptr, module};
}

void MainDialog::NoteThrownCall(guard::ExtCall what, const zx::ExtensionModule* module, const void* page) {
  if (!page) return;
  // Only a page that still lives is told; an ended one has no notes to keep.
  for (int32_t i = 0; i < pageCount_; ++i)
    if (auto* p = dynamic_cast<devicepage::DevicePage*>(pageObjects_[i].get()); p && p == page)
      p->NoteThrownCall(what, module);
  if (settingUp_ && settingUp_ == page) settingUp_->NoteThrownCall(what, module);
}

void MainDialog::NoteMissingSlots(const zx::ExtensionModule* module, const void* page, const void* object) {
  if (!page) return;
  for (int32_t i = 0; i < pageCount_; ++i)
    if (auto* p = dynamic_cast<devicepage::DevicePage*>(pageObjects_[i].get()); p && p == page)
      p->NoteMissingSlots(module, object, extensions::Face::kWindowProvider);
  if (settingUp_ && settingUp_ == page) settingUp_->NoteMissingSlots(module, object, extensions::Face::kWindowProvider);
}

void MainDialog::TreeSelChanging(const ui::TreeSelChanging& notification, int32_t* result) {
  if (currentPage_) currentPage_->OnTreeSelChanging(&notification, result);
}

int MainDialog::GetPageArea(QRect* area) const {
  int left = tabControl_ ? tabControl_->geometry().right() + 1 + 2 : 2;
  int top = toolbar_ ? toolbar_->height() : 0;
  *area = QRect(QPoint(left, top), QPoint(width() - 2 - 1, height() - 2 - 1));
  return 1;
}

}  // namespace zantrix::app
