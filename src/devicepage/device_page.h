// One working page per card manager. The page assembly creates the card manager, the filters
// that take its media outputs and the plug-ins; the page serves all of them (the HostServices
// its PageServices hands on) while the main window, which owns it, drives it (PageView).
#pragma once

#include <QPointer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "devicepage/component_set.h"
#include "devicepage/gui_thread_call.h"
#include "devicepage/media_routes.h"
#include "devicepage/page_assembly.h"
#include "devicepage/page_host.h"
#include "devicepage/page_services.h"
#include "devicepage/page_view.h"
#include "devicepage/tree_item_table.h"
#include "extensions/interface_slots.h"
#include "guard/ext_call.h"
#include "hwid/model_records.h"
#include "logging/logger_owner.h"
#include "platform/folder_scan.h"
#include "ui/artwork.h"
#include "ui/page_tree.h"
#include "zantrix/host_services.h"

class QTreeWidgetItem;
class QWidget;

namespace zantrix::logging {
class LoggerOwnerLink;
}
namespace zantrix::ui {
class PageTabControl;
class SplitterPanel;
class Toolbar;
}  // namespace zantrix::ui

namespace zantrix::devicepage {

class DevicePage final : public PageView, public PageObject {
 public:
  static constexpr int kToolbarId = 3002;
  static constexpr int32_t kPlugInsImage = 20;
  // A component claiming more views than this gets this many: each one is a tab.
  static constexpr int32_t kMaxViewsPerComponent = 64;

  // GUI thread. No windows yet; host may also be given to Setup. It holds one reference on
  // its host services, until End.
  explicit DevicePage(PageHost* host = nullptr);
  // GUI thread, the owner: ends the page (see End) if that was not done.
  ~DevicePage() override;

  // GUI thread, the owner; once, later calls do nothing. The page releases the extension
  // objects (card manager, filters, components, plug-ins), frees the tree item table,
  // destroys the tool bar and the tree view and detaches from the logger. From its first
  // step on every host service is refused on every thread, the extensions' final Release
  // calls included, and a call refused while the page ends names its module once in the
  // page's log; the timers its extensions left running are stopped before they are released.
  // Last it cuts its host services off and gives back its reference on them: references that
  // extensions still hold keep that object (not the page) until they are released, and every
  // call through it is refused. The page object itself stays its owner's to free.
  void End();
  DevicePage(const DevicePage&) = delete;
  DevicePage& operator=(const DevicePage&) = delete;

  // GUI thread. 1 when the page exists (tab appended, tree view and tool bar hidden); 0 when
  // the entry's card manager is not among the loaded ones or cannot be created, with no tab,
  // window or object left: the caller destroys the page then. models is lent for the call.
  virtual int32_t Setup(PageHost* host, ui::PageTabControl* tabs, const hwid::CardManagerEntry& entry,
                        const zx::ModelSummary* models, int32_t modelCount, const ui::ImageList& treeImages,
                        const ui::ImageList& toolImages);

  // --- The host services, as PageServices hands them on: any thread; served on the GUI
  // thread. Results as host_services.h documents them. ---
  int32_t ForwardToFilters(int32_t ignored, const int32_t* perMedia, int32_t arg);
  int32_t ForwardMediaEvent(int32_t mediaIndex, int32_t a, int32_t b, int32_t c);
  int32_t ForwardMediaEvent2(int32_t mediaIndex, int32_t a, int32_t b, int32_t c);
  // text is taken as it is (PageServices formats AddTreeItemFormat's).
  int32_t AddTreeItem(void* owner, int32_t image, const char* text, int32_t key1, int32_t key2, int32_t key3);
  int32_t SelectTreeItem(void* owner, int32_t select, int32_t key1, int32_t key2, int32_t key3);
  int32_t EnterTreeItem(void* owner, int32_t key1, int32_t key2, int32_t key3);
  int32_t DeleteTreeItem(void* owner, int32_t key1, int32_t key2, int32_t key3);
  int32_t DeleteOwnerItems(void* owner);
  int32_t MoveInsertionPoint(int32_t up);
  int32_t ManageWindow(void* provider, int32_t key, int32_t operation, int32_t arg);
  int32_t ToolbarButton(zx::Component* component, int32_t flags, int32_t image, const char* text, int32_t checkStyle,
                        int32_t pressed);
  zx::HResult StartTimer(void* client, int32_t value, int32_t milliseconds);
  zx::HResult StopTimer(void* client, int32_t value);
  int32_t ForwardToPlugIns(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e);
  // Any thread: an extension released the host services once too often (PageServices refused it).
  void NoteExtraRelease();

  // --- PageView: GUI thread ---
  void Show(int32_t show) override;
  int32_t Capture(int32_t mode) override;
  int32_t Apply() override;
  void RunTest() override;
  void RestoreDefaults() override;
  int32_t OnToolbarCommand(uint32_t commandId) override;
  void OnTreeSelChanging(const ui::TreeSelChanging* notification, int32_t* result) override;
  void AttachViews(int32_t attach) override;

  // What the page's loggers ask: any thread.
  const zx::ExtensionModule* FindComponentModule(void* key) { return set_.FindModule(key); }

  // --- State, for the main window and tests ---
  // What the extensions are handed, until End; null after it.
  zx::HostServices* host() { return services_; }
  PageView* view() { return this; }
  ui::PageTree* treeView() const { return treeView_; }
  ui::Toolbar* toolBar() const { return toolBar_; }
  const ComponentSet& components() const { return set_; }
  // One per module Setup tried, in the order it tried them.
  const std::vector<ComponentRecord>& records() const { return records_; }
  const MediaConnections& media() const { return media_; }
  int32_t mediaCount() const { return mediaCount_; }
  const TreeItemTable& treeItems() const { return items_; }
  QTreeWidgetItem* insertionParent() const { return insertionParent_; }
  QTreeWidgetItem* lastInsertedItem() const { return lastInsertedItem_; }
  int32_t capturing() const { return capturing_; }
  int32_t busy() const { return busy_; }
  // The references on its host services, its own included; 0 after End.
  uint32_t hostReferences() const { return services_ ? services_->references() : 0; }
  const char* settingsFileName() const { return settingsFileName_; }
  // The page's own lines in its log pane: one per skipped component, thrown call or halt
  // that could not get a thread.
  std::vector<std::string> notes() const;
  // GUI thread. A call the main window made into one of the page's extensions for it (a
  // timer tick, a window provider's GetWindow) threw: noted as the page's own calls are.
  void NoteThrownCall(guard::ExtCall what, const zx::ExtensionModule* module) {
    NoteThrow(what, module ? module->name : "");
  }
  // GUI thread. The main window is about to call one of module's objects for the page
  // (iface, handed over as face): its null slots are named once, as the page's own are.
  void NoteMissingSlots(const zx::ExtensionModule* module, const void* iface, extensions::Face face);

 private:
  // Calls into an extension, recorded for the crash guard as a call into module (null when
  // the page cannot tell which): an exception counts as failure and is noted once per call.
  template <typename F>
  bool Guarded(guard::ExtCall what, const zx::ExtensionModule* module, F&& f);
  // The same for component i.
  template <typename F>
  bool GuardedAt(guard::ExtCall what, int32_t i, F&& f);
  // The same when component i's table holds slot; a null slot is not called (the page named
  // it when it was handed the pointer).
  template <typename F>
  void CallComponent(guard::ExtCall what, int32_t i, int slot, F&& f);
  // GUI thread. module handed over iface as face: each slot the page may call through it that
  // the table leaves null is named once per table, in the page's log pane, the log file and,
  // while the program starts, the start-up report.
  void CheckSlots(const std::string& module, const void* iface, extensions::Face face);
  // The same, with the module's name asked for only when there is a slot to name.
  void CheckSlots(const void* iface, extensions::Face face, const std::function<std::string()>& module);
  // The name of the module that handed over iface through a host service called from the
  // extension code at caller: the module of one of the page's objects, of the code, or of
  // the call the GUI thread is in (a plug-in's Init); "An extension" when none is known.
  std::string HandedOverBy(const void* iface, const void* caller) const;
  void Note(const std::string& line);
  void NoteThrow(guard::ExtCall what, const char* who);
  // A module left out of the page, or a call of its refused: noted, and written to the log file
  // and the start-up report.
  void NoteSkip(const std::string& moduleName, const std::string& line);
  const char* NameOf(int32_t componentIndex) const;

  // Serves f on the GUI thread as the service named what; refused once the page ends.
  template <typename F, typename R>
  R Serve(const char* what, R refused, F&& f);
  // A call refused once the page ends, from the extension code at caller: its module is
  // named once in the page's log (not once the process exits). onThisThread: the call came
  // on this thread, perhaps inside the page's call into a module (a final Release), which
  // names the module first.
  void NoteLateCall(const char* what, const void* caller, bool onThisThread);
  // The module of the page's whose code holds address; null when none.
  const zx::ExtensionModule* ModuleOfCode(const void* address) const;

  int32_t AddTreeItemHere(void* owner, int32_t image, const char* text, int32_t key1, int32_t key2, int32_t key3);
  // Frees the entries of item and of every item below it, and lets go of the insertion
  // point and the last inserted item where they lie in it; newParent moves out of it too.
  void ForgetSubtree(QTreeWidgetItem* item, QTreeWidgetItem** newParent);
  void DeleteItem(QTreeWidgetItem* item, QTreeWidgetItem** newParent);
  void HaltOnWorker();
  void ApplyAll();
  void RunAllReverse();
  // The owner's ShowView for entry (main window handle, page area, keys); 0 refuses.
  int32_t ShowViewOf(const TreeItemEntry& entry);
  int32_t HideViewOf(const TreeItemEntry& entry);
  // The parts of Setup around the assembly.
  class SetupSite;
  zx::RefPtr<zx::SettingsStorage> OpenSettings(const hwid::CardManagerEntry& entry);
  zx::Logger* MakeLogger(const std::string& cardName);
  void MakeWindows(ui::PageTabControl* tabs, const std::string& cardName, const ui::ImageList& toolImages);
  void MakeToolBar(QWidget* window, const ui::ImageList& toolImages);
  // The lent store and the page's logger reference go after Setup: the extensions hold their
  // own references if they kept them.
  void ReturnSetupLoans(zx::RefPtr<zx::SettingsStorage>& store);

  // While a plug-in's Init runs the page notes what that Init adds through the services, and
  // takes it back when the plug-in is left out: its tree items go (the insertion point and
  // the last inserted item return where they were, if those items are still there), its
  // timers stop and its windows leave the main window's list.
  void NoteInitAdditions();
  void KeepInitAdditions();
  void TakeBackInitAdditions(const ComponentRecord& record);
  // Stops every timer the extensions started through the page and did not stop.
  void StopTimers();

  // The page's modules, for the host services to name a late caller by.
  std::vector<PageServices::Module> LateCallerModules() const;

  // The page's loggers ask it whose component calls.
  class ModuleLookup final : public logging::LoggerOwner {
   public:
    explicit ModuleLookup(const ComponentSet& set) : set_(set) {}
    const zx::ExtensionModule* FindComponentModule(void* key) override { return set_.FindModule(key); }

   private:
    const ComponentSet& set_;
  };
  // The page's own tree asks the page before its selection changes.
  class TreeSink final : public ui::TreeNotificationSink {
   public:
    explicit TreeSink(DevicePage& page) : page_(page) {}
    void TreeSelChanging(const ui::TreeSelChanging& notification, int32_t* result) override {
      page_.OnTreeSelChanging(&notification, result);
    }

   private:
    DevicePage& page_;
  };

  // Live until End; every service is refused from its first step on.
  enum class Stage { kLive, kEnding, kEnded };

  PageHost* host_;  // Not owned: the main window.
  // One reference of the page's, from the start to End; null after it. GUI thread.
  PageServices* services_;
  std::atomic<Stage> stage_{Stage::kLive};
  GuiThreadCall gui_;
  QPointer<ui::PageTree> treeView_;
  QPointer<ui::Toolbar> toolBar_;
  ComponentSet set_;
  std::vector<ComponentRecord> records_;
  ModuleLookup moduleLookup_{set_};
  TreeSink treeSink_{*this};
  TreeItemTable items_;
  QTreeWidgetItem* lastInsertedItem_ = nullptr;
  QTreeWidgetItem* insertionParent_ = nullptr;  // null: the root
  ui::SplitterPanel* viewWindow_ = nullptr;     // Not owned.
  MediaConnections media_{};
  zx::MediaDescriptor* mediaList_[kMaxMedia] = {};
  int32_t mediaCount_ = 0;
  int32_t capturing_ = 0;
  int32_t busy_ = 0;
  bool shown_ = false;
  ui::ImageList treeImages_;
  // Copies of the entry's role names: the card manager may keep the pointers.
  char roleNames_[4][64] = {};
  const char* roles_[4] = {};
  char settingsFileName_[platform::kMaxPath] = {};
  std::shared_ptr<logging::LoggerOwnerLink> loggerLink_;
  zx::RefPtr<zx::Logger> setupLog_;  // the page's reference while Setup lends the logger
  int32_t pane_ = -1;
  mutable std::mutex notesMutex_;
  std::vector<std::string> notes_;
  std::vector<const zx::ExtensionModule*> lateCallers_;  // named for a call while the page ended; under notesMutex_
  std::set<std::pair<const void*, int>> slotsTold_;      // (table, slot) named as null; GUI thread

  // The timers started through the services and not stopped; GUI thread.
  struct StartedTimer {
    void* client;
    int32_t value;
    bool inInit;  // by the plug-in Init that runs now
  };
  std::vector<StartedTimer> timers_;
  // What the plug-in Init that runs now added; GUI thread.
  struct InitAdditions {
    bool noting = false;
    std::vector<std::pair<int32_t, QTreeWidgetItem*>> items;  // table index, item
    std::vector<std::pair<void*, int32_t>> windows;           // provider, key
    int32_t parentIndex = -1;                                 // the insertion point before it, -1: the root
    QTreeWidgetItem* parent = nullptr;
    int32_t lastIndex = -1;
    QTreeWidgetItem* last = nullptr;
  };
  InitAdditions init_;
};

}  // namespace zantrix::devicepage
