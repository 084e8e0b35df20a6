/*
 * Drives the first tab: a tree whose items each stand for an information page owned by the main
 * window, and the commands that act on every device page at once. Setup builds the tree, and
 * AddLogOptionItems extends it from the device pages that exist when it is called. A selection
 * change hides the old item's information page and shows the new one's, using the kind packed into
 * the item data. Capture, Apply, RunTest and RestoreDefaults go through the main window's page
 * entries from 1 upwards.
 */
#include "devicepage/home_page.h"

#include <QTreeWidgetItem>
#include <cstring>
#include <string>

#include "devicepage/device_page.h"
#include "ui/page_tab_control.h"
#include "ui/pages/components_page.h"
#include "ui/pages/empty_page.h"
#include "ui/pages/log_options_page.h"
#include "ui/pages/pci_devices_page.h"
#include "ui/toolbar.h"

namespace zantrix::devicepage {
namespace {

std::string NameOf(const zx::ExtensionModule* module) {
  // The length is bounded by the array, so a name that fills it without a terminator is not read
  // past its end.
  return module ? std::string(module->name, strnlen(module->name, sizeof module->name)) : std::string();
}

// The kind is the low byte of the item data: 0x0203 gives 3, whatever the higher bits hold.
int32_t KindOf(intptr_t data) { return static_cast<int32_t>(data & 0xFF); }

}  // namespace

// 0 means no information page, which ShowPageOfKind takes as nothing to do.
int32_t HomePage::DialogOfKind(int32_t kind) {
  switch (kind) {
    case kKindDlls: return ui::ComponentsPage::kDialogId;
    case kKindModels: return ui::PciDevicesPage::kDialogId;
    case kKindLogOptions: return ui::LogOptionsPage::kDialogId;
    case kKindLogEntry: return ui::EmptyPage::kDialogId;
    default: return 0;
  }
}

HomePage::HomePage() = default;

HomePage::~HomePage() { delete treeView_.data(); }

int32_t HomePage::Setup(HomePageHost* mainWindow, ui::PageTabControl* tabs, const ui::ImageList& treeImages,
                        const ui::ImageList& /*toolImages*/) {
  mainWindow_ = mainWindow;
  // Still answers 1, but leaves no tree; Show and AddLogOptionItems check for that.
  if (!mainWindow_ || !tabs) return 1;
  treeImages_ = treeImages;
  tabs->InsertTab(0, QStringLiteral("Home"));

  QWidget* window = mainWindow_->HostWindow();
  QRect display = tabs->DisplayArea();
  // mapTo needs an ancestor, so tabs outside the host window are mapped through global coordinates
  // instead.
  QPoint topLeft = window && window->isAncestorOf(tabs) ? tabs->mapTo(window, display.topLeft())
                   : window                             ? window->mapFromGlobal(tabs->mapToGlobal(display.topLeft()))
                                                        : display.topLeft();
  // Created as a device page creates its tree: hidden, above its siblings.
  treeView_ = new ui::PageTree(window, this);
  treeView_->setGeometry(QRect(topLeft, display.size()));
  treeView_->raise();

  AddItem(nullptr, "Dlls", ItemData(kKindDlls));
  AddItem(nullptr, "Models", ItemData(kKindModels));
  return 1;
}

QTreeWidgetItem* HomePage::AddItem(QTreeWidgetItem* parent, const char* text, uint32_t data) {
  auto* item = new QTreeWidgetItem;
  item->setText(0, QString::fromUtf8(text));
  item->setIcon(0, treeImages_.Icon(kItemImage));
  ui::PageTree::SetData(item, static_cast<intptr_t>(data));
  if (parent)
    parent->addChild(item);
  else
    treeView_->addTopLevelItem(item);
  return item;
}

void HomePage::AddLogOptionItems() {
  if (!treeView_ || !mainWindow_) return;
  QTreeWidgetItem* logOptions = AddItem(nullptr, "LogOptions", ItemData(kKindLogOptions));
  for (int32_t entry = 1; entry < mainWindow_->PageCount(); ++entry) {
    auto* page = dynamic_cast<DevicePage*>(mainWindow_->PageObjectEntry(entry));
    if (!page) continue;  // an empty entry lists nothing
    // Entry 0 is skipped, so the stored number is one less than the page entry: entry 3 is stored
    // as 2.
    const int32_t n = entry - 1;
    const ComponentSet& set = page->components();
    QTreeWidgetItem* pageItem = AddItem(logOptions, NameOf(set.componentCount() > 0 ? set.module(0) : nullptr).c_str(),
                                        ItemData(kKindLogEntry, n, kPageEntry));
    for (int32_t j = 0; j < set.componentCount(); ++j)
      AddItem(pageItem, NameOf(set.module(j)).c_str(), ItemData(kKindLogEntry, n, j));
  }
}

void HomePage::ShowPageOfKind(int32_t kind, bool show) {
  int32_t id = DialogOfKind(kind);
  QWidget* page = id && mainWindow_ ? mainWindow_->InformationPage(id) : nullptr;
  if (page) page->setVisible(show);
}

void HomePage::SelectFirstIfNone() {
  if (!treeView_->SelectedItem())
    if (QTreeWidgetItem* first = treeView_->FirstVisibleItem()) treeView_->SelectItem(first);
}

void HomePage::Show(int32_t show) {
  if (!treeView_ || !mainWindow_) return;
  // Done before hiding too, so that a page shown by this selection is hidden again below.
  SelectFirstIfNone();
  if (show) {
    treeView_->show();
    mainWindow_->SetCaptureButtonPressed(capturingAll_ != 0);
    // Coming back to the tab changes no selection, so the selected item's page has to be shown
    // here.
    if (QTreeWidgetItem* selected = treeView_->SelectedItem())
      ShowPageOfKind(KindOf(ui::PageTree::DataOf(selected)), true);
  } else {
    treeView_->hide();
    for (int32_t id : {ui::ComponentsPage::kDialogId, ui::PciDevicesPage::kDialogId, ui::EmptyPage::kDialogId,
                       ui::LogOptionsPage::kDialogId})
      if (QWidget* page = mainWindow_->InformationPage(id)) page->hide();
  }
}

template <typename F>
void HomePage::ForEachDevicePage(F&& f) {
  if (!mainWindow_) return;
  // In tab order; a page that refuses (busy) is passed over without a word.
  for (int32_t i = 1; i < mainWindow_->PageCount(); ++i)
    if (PageView* view = mainWindow_->PageViewEntry(i)) f(*view);
}

int32_t HomePage::Capture(int32_t mode) {
  const bool pressed = mainWindow_ && mainWindow_->IsCaptureButtonPressed();
  capturingAll_ = pressed ? 1 : 0;
  // Settled once, so that each page gets an explicit start or stop; capturingAll_ follows the
  // button even when the caller passed another mode.
  if (mode == kCaptureByButton) mode = pressed ? kCaptureStart : kCaptureStop;
  ForEachDevicePage([mode](PageView& page) { page.Capture(mode); });
  return 1;
}

int32_t HomePage::Apply() {
  ForEachDevicePage([](PageView& page) { page.Apply(); });
  return 1;
}

void HomePage::RunTest() {
  ForEachDevicePage([](PageView& page) { page.RunTest(); });
}

void HomePage::RestoreDefaults() {
  ForEachDevicePage([](PageView& page) { page.RestoreDefaults(); });
}

int32_t HomePage::OnToolbarCommand(uint32_t) { return 1; }

void HomePage::OnTreeSelChanging(const ui::TreeSelChanging* n, int32_t* result) {
  if (!n || !result) return;
  // Hiding comes first because two items can share one page: between two log entries, the opposite
  // order would hide the page just shown.
  if (n->oldItem) ShowPageOfKind(KindOf(n->oldData), false);
  if (n->newItem) ShowPageOfKind(KindOf(n->newData), true);
  *result = 0;
}

void HomePage::TreeSelChanging(const ui::TreeSelChanging& notification, int32_t* result) {
  OnTreeSelChanging(&notification, result);
}

void HomePage::AttachViews(int32_t) {}

}  // namespace zantrix::devicepage
