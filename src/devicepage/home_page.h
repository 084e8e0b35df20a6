// The "Home" tab, entry 0 of the main window's pages: a tree of the program-wide information
// pages (components, PCI devices, log options with one entry per device page and per
// component) and the commands of the main tool bar forwarded to every device page.
#pragma once

#include <QPointer>
#include <cstdint>

#include "devicepage/page_view.h"
#include "ui/artwork.h"
#include "ui/page_tree.h"

class QTreeWidgetItem;
class QWidget;

namespace zantrix::ui {
class PageTabControl;
}

namespace zantrix::devicepage {

// What the home page needs of its main window. The main window implements it; tests do
// with a small window of their own.
class HomePageHost {
 public:
  // The main window: parent of the home page's tree view.
  virtual QWidget* HostWindow() = 0;
  // The Capture button (command 2746) of the main tool bar.
  virtual bool IsCaptureButtonPressed() const = 0;
  virtual void SetCaptureButtonPressed(bool pressed) = 0;
  // The page arrays: used entries, and entry i of each (null for an empty entry).
  virtual int32_t PageCount() const = 0;
  virtual PageView* PageViewEntry(int32_t index) const = 0;
  virtual PageObject* PageObjectEntry(int32_t index) const = 0;
  // The window of information page dialogId (3000 to 3003); null when there is none.
  virtual QWidget* InformationPage(int32_t dialogId) const = 0;

 protected:
  ~HomePageHost() = default;
};

class HomePage : public PageView, public PageObject, public ui::TreeNotificationSink {
 public:
  // Kinds, the low byte of an item's data value.
  static constexpr int32_t kKindDlls = 0;
  static constexpr int32_t kKindModels = 1;
  static constexpr int32_t kKindLogOptions = 2;
  static constexpr int32_t kKindLogEntry = 3;
  static constexpr int32_t kPageEntry = 0xFF;  // byte 2 of a device page's own entry
  static constexpr int32_t kItemImage = 5;

  // The data value of an item: kind, then (for kind 3) the device page's number (0 for
  // tab 1) and the component's index, or kPageEntry for the page itself.
  static constexpr uint32_t ItemData(int32_t kind, int32_t page = 0, int32_t component = 0) {
    return (static_cast<uint32_t>(kind) & 0xFF) | (static_cast<uint32_t>(page) & 0xFF) << 8 |
           (static_cast<uint32_t>(component) & 0xFF) << 16;
  }
  // The information page (dialog 3000 to 3003) an item's kind shows; 0 for none.
  static int32_t DialogOfKind(int32_t kind);

  HomePage();
  // Destroys the tree view.
  ~HomePage() override;
  HomePage(const HomePage&) = delete;
  HomePage& operator=(const HomePage&) = delete;

  // Inserts the "Home" tab at index 0 and creates the tree, hidden, over the tab control's
  // display area, with "Dlls" and "Models". toolImages is not used. Returns 1.
  virtual int32_t Setup(HomePageHost* mainWindow, ui::PageTabControl* tabs, const ui::ImageList& treeImages,
                        const ui::ImageList& toolImages);
  // "LogOptions" and, below it, each device page that exists now with its components.
  void AddLogOptionItems();

  // --- PageView ---
  void Show(int32_t show) override;
  // Starts or stops every device page in tab order; busy pages are skipped silently.
  int32_t Capture(int32_t mode) override;
  int32_t Apply() override;
  void RunTest() override;
  void RestoreDefaults() override;
  int32_t OnToolbarCommand(uint32_t commandId) override;
  void OnTreeSelChanging(const ui::TreeSelChanging* notification, int32_t* result) override;
  void AttachViews(int32_t attach) override;

  // The tree asks its page before its selection changes.
  void TreeSelChanging(const ui::TreeSelChanging& notification, int32_t* result) override;

  ui::PageTree* treeView() const { return treeView_; }
  int32_t capturingAll() const { return capturingAll_; }

 private:
  QTreeWidgetItem* AddItem(QTreeWidgetItem* parent, const char* text, uint32_t data);
  void ShowPageOfKind(int32_t kind, bool show);
  void SelectFirstIfNone();
  template <typename F>
  void ForEachDevicePage(F&& f);

  QPointer<ui::PageTree> treeView_;
  HomePageHost* mainWindow_ = nullptr;  // Not owned: the main window.
  int32_t capturingAll_ = 0;
  ui::ImageList treeImages_;
};

}  // namespace zantrix::devicepage
