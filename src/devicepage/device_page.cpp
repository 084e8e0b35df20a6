#include "devicepage/device_page.h"

#include <QCoreApplication>
#include <QTreeWidgetItem>
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>

#include "devicepage/extension_call.h"
#include "devicepage/halt_worker.h"
#include "devicepage/toolbar_ids.h"
#include "extensions/extension_registry.h"
#include "guard/call_record.h"
#include "logging/log_window_pointer.h"
#include "logging/logger.h"
#include "platform/module_loader.h"
#include "platform/prompts.h"
#include "settings/settings_store.h"
#include "ui/page_tab_control.h"
#include "ui/pages/splitter_panel.h"
#include "ui/toolbar.h"
#include "ui/widget_util.h"
#include "util/text_cut.h"

namespace zantrix::devicepage {

using extensions::Face;
using extensions::HasSlot;
namespace slot = extensions::slot;

DevicePage::DevicePage(PageHost* host) : host_(host), services_(PageServices::Make(this)) {}

DevicePage::~DevicePage() { End(); }

std::vector<PageServices::Module> DevicePage::LateCallerModules() const {
  std::vector<PageServices::Module> modules;
  std::lock_guard<std::mutex> lock(notesMutex_);
  for (int32_t i = 0; i < set_.componentCount(); ++i) {
    const zx::ExtensionModule* m = set_.module(i);
    if (!m) continue;
    const bool named = std::find(lateCallers_.begin(), lateCallers_.end(), m) != lateCallers_.end();
    modules.push_back({util::FieldText(m->name), platform::ModuleImageRanges(m->module), named});
  }
  return modules;
}

void DevicePage::End() {
  if (stage_.load(std::memory_order_acquire) != Stage::kLive) return;
  // Every service is refused from here on, on this thread too: what a component's final
  // Release would add or forward has nowhere to go (its filters may be released already).
  stage_.store(Stage::kEnding, std::memory_order_release);
  // Threads of the extensions waiting for a carried call get their refusal now, and later
  // calls are refused at once: a component that stops its threads in its final Release
  // must not wait for a call that this thread will never serve.
  gui_.Close([this](const GuiThreadCall::Origin& call) { NoteLateCall(call.what, call.caller, false); });
  // A running timer holds its client: stopped, it lets the component go at its final Release.
  StopTimers();
  int32_t spared = set_.ReleaseAll([this](const zx::ExtensionModule* module, auto&& release) {
    return Guarded(guard::ExtCall::kRelease, module, release);
  });
  for (ComponentRecord& record : records_)
    if (record.state == ComponentState::kCreated || record.state == ComponentState::kInitialised)
      record.state = ComponentState::kEnded;
  if (spared > 0)
    Note("An object went at its first Release; its other " + std::to_string(spared) +
         " references were not released again");
  // The table goes with the page; the tool bar first, then the tree view.
  delete toolBar_.data();
  delete treeView_.data();
  lastInsertedItem_ = insertionParent_ = nullptr;
  // Components may keep the logger beyond the page: it must not ask us any more.
  if (loggerLink_) loggerLink_->Detach();
  // Nothing is left to serve, on any thread; the main window may go before the object.
  gui_.Seal();
  stage_.store(Stage::kEnded, std::memory_order_release);
  host_ = nullptr;
  // An extension's thread that calls on through the services is refused from here on, and
  // named once if the page has not named it yet. They may outlive the page from now on.
  services_->Detach(LateCallerModules());
  services_ = nullptr;
}

void DevicePage::StopTimers() {
  std::vector<StartedTimer> running;
  running.swap(timers_);
  if (!host_) return;
  for (const StartedTimer& t : running) host_->StopTimer(t.client, t.value);
}

// --- the page's own log -----------------------------------------------------------------

void DevicePage::Note(const std::string& line) {
  {
    std::lock_guard<std::mutex> lock(notesMutex_);
    notes_.push_back(line);
  }
  if (pane_ < 0) return;
  if (logging::LogWindowAccess window; window) window->WritePane(pane_, (line + "\r\n").c_str());
}

std::vector<std::string> DevicePage::notes() const {
  std::lock_guard<std::mutex> lock(notesMutex_);
  return notes_;
}

void DevicePage::NoteSkip(const std::string& moduleName, const std::string& line) {
  Note(line);
  // The pane may not exist yet (a card manager refused before it): the log file and, while
  // the program starts, the terminal always hear of it.
  logging::WriteProgramLine(zx::kLogWarning, line.c_str(), logging::TheLogState(), platform::DefaultClock(),
                            moduleName.c_str());
  if (std::FILE* report = host_ ? host_->StartupReport() : nullptr) {
    std::fprintf(report, "zantrix: %s\n", line.c_str());
    std::fflush(report);
  }
}

void DevicePage::NoteThrow(guard::ExtCall what, const char* who) {
  Note(std::string(who && *who ? who : "An extension") + ": " + guard::CallName(what) + " threw; taken as failure");
}

template <typename F>
bool DevicePage::Guarded(guard::ExtCall what, const zx::ExtensionModule* module, F&& f) {
  if (CallExtension(module, what, std::forward<F>(f))) return true;
  NoteThrow(what, module ? module->name : "");
  return false;
}

template <typename F>
bool DevicePage::GuardedAt(guard::ExtCall what, int32_t i, F&& f) {
  return Guarded(what, i >= 0 && i < set_.componentCount() ? set_.module(i) : nullptr, std::forward<F>(f));
}

template <typename F>
void DevicePage::CallComponent(guard::ExtCall what, int32_t i, int slot, F&& f) {
  if (HasSlot(set_.component(i), slot)) GuardedAt(what, i, std::forward<F>(f));
}

void DevicePage::CheckSlots(const std::string& module, const void* iface, Face face) {
  CheckSlots(iface, face, [&] { return module; });
}

void DevicePage::CheckSlots(const void* iface, Face face, const std::function<std::string()>& module) {
  const void* table = extensions::TableOf(iface);
  std::string name;
  for (const extensions::Slot& missing : extensions::MissingSlots(iface, face)) {
    if (!slotsTold_.emplace(table, missing.index).second) continue;
    if (name.empty()) name = module();
    NoteSkip(name, extensions::MissingSlotLine(name, face, missing));
  }
}

void DevicePage::NoteMissingSlots(const zx::ExtensionModule* module, const void* iface, Face face) {
  CheckSlots(iface, face, [&] { return module ? util::FieldText(module->name) : HandedOverBy(iface, nullptr); });
}

std::string DevicePage::HandedOverBy(const void* iface, const void* caller) const {
  const zx::ExtensionModule* module = set_.ModuleOfInterface(iface);
  if (!module) module = ModuleOfCode(caller);
  // Every table starts with the three Unknown slots, which lie in the code of its module.
  for (int s = slot::kQueryInterface; s <= slot::kRelease && !module; ++s)
    module = ModuleOfCode(extensions::SlotAt(iface, s));
  if (!module && host_) {
    // Only a record of the registry counts: the mark is an address, never followed before that.
    const void* running = InExtensionCall::Module();
    for (int32_t kind : {zx::kCardManager, zx::kFilter, zx::kPlugIn}) {
      const extensions::ExtensionTable table = host_->Registry().Table(kind);
      for (int32_t i = 0; i < table.count && !module; ++i)
        if (&table.records[i] == running) module = &table.records[i];
    }
  }
  return module ? util::FieldText(module->name) : "An extension";
}

const char* DevicePage::NameOf(int32_t i) const {
  const zx::ExtensionModule* m = i >= 0 && i < set_.componentCount() ? set_.module(i) : nullptr;
  return m ? m->name : "";
}

const zx::ExtensionModule* DevicePage::ModuleOfCode(const void* address) const {
  const auto at = reinterpret_cast<uintptr_t>(address);
  if (!at) return nullptr;
  for (int32_t i = 0; i < set_.componentCount(); ++i) {
    const zx::ExtensionModule* m = set_.module(i);
    if (!m) continue;
    for (const platform::ImageRange& r : platform::ModuleImageRanges(m->module))
      if (r.executable && at >= r.start && at < r.end) return m;
  }
  return nullptr;
}

void DevicePage::NoteLateCall(const char* what, const void* caller, bool onThisThread) {
  if (PageServices::ProgramEnding()) return;
  const zx::ExtensionModule* module = nullptr;
  if (onThisThread)
    for (int32_t i = 0; i < set_.componentCount() && !module; ++i)
      if (set_.module(i) && set_.module(i) == InExtensionCall::Module()) module = set_.module(i);
  if (!module) module = ModuleOfCode(caller);
  {
    std::lock_guard<std::mutex> lock(notesMutex_);
    if (std::find(lateCallers_.begin(), lateCallers_.end(), module) != lateCallers_.end()) return;
    lateCallers_.push_back(module);
  }
  const std::string name = module ? util::FieldText(module->name) : "An extension";
  const std::string line = name + ": called " + what + " while its page was ending; refused";
  if (gui_.OnGuiThread() && stage_.load(std::memory_order_acquire) == Stage::kEnding) {
    NoteSkip(name, line);
    return;
  }
  // Elsewhere the main window is left alone: it may be going once the page has ended.
  Note(line);
  logging::WriteProgramLine(zx::kLogWarning, line.c_str(), logging::TheLogState(), platform::DefaultClock(),
                            name.c_str());
}

template <typename F, typename R>
R DevicePage::Serve(const char* what, R refused, F&& f) {
  if (stage_.load(std::memory_order_acquire) != Stage::kLive) {
    NoteLateCall(what, PageServices::Caller(), true);
    return refused;
  }
  return gui_.Call(std::forward<F>(f), refused, GuiThreadCall::Origin{PageServices::Caller(), what});
}

// --- Setup ------------------------------------------------------------------------------

// The page's side of the assembly: its windows come into being between the card manager and
// the filters, and every refusal is told at once, pane or no pane.
class DevicePage::SetupSite final : public AssemblySite {
 public:
  SetupSite(DevicePage& page, ui::PageTabControl* tabs, const ui::ImageList& toolImages)
      : page_(page), tabs_(tabs), toolImages_(toolImages) {}

  bool Call(guard::ExtCall what, const zx::ExtensionModule* module, const std::function<void()>& f) override {
    return page_.Guarded(what, module, f);
  }
  void Note(const std::string& line) override { page_.Note(line); }
  void CheckSlots(const std::string& module, const void* iface, Face face) override {
    page_.CheckSlots(module, iface, face);
  }
  void Recorded(const ComponentRecord& record) override {
    if (Reported(record.reason)) page_.NoteSkip(record.module, RecordLine(record));
  }
  zx::Logger* CardManagerAdded(const std::string& name) override {
    zx::Logger* log = page_.MakeLogger(name);
    page_.MakeWindows(tabs_, name, toolImages_);
    return log;
  }
  void FiltersInitialised() override {
    // The first item the card manager and filters added, if any; the plug-ins go below
    // "Plug-Ins" at the root.
    if (QTreeWidgetItem* first = page_.treeView_->FirstVisibleItem()) page_.treeView_->SelectItem(first);
    page_.AddTreeItemHere(nullptr, kPlugInsImage, "Plug-Ins", 0, 0, 0);
    page_.MoveInsertionPoint(0);
  }
  void PlugInInitStarts() override { page_.NoteInitAdditions(); }
  void PlugInLeftOut(const ComponentRecord& record) override { page_.TakeBackInitAdditions(record); }
  void PlugInAdded(zx::PlugIn* plugIn, const std::string& name) override {
    page_.KeepInitAdditions();
    page_.AddTreeItemHere(static_cast<zx::Component*>(plugIn), kPlugInsImage, name.c_str(), 0, 0, 0);
  }
  void PlugInsAdded() override { page_.MoveInsertionPoint(1); }

 private:
  DevicePage& page_;
  ui::PageTabControl* tabs_;
  const ui::ImageList& toolImages_;
};

int32_t DevicePage::Setup(PageHost* host, ui::PageTabControl* tabs, const hwid::CardManagerEntry& entry,
                          const zx::ModelSummary* models, int32_t modelCount, const ui::ImageList& treeImages,
                          const ui::ImageList& toolImages) {
  if (host) host_ = host;
  if (!host_ || !tabs) return 0;
  viewWindow_ = host_->ViewWindow();
  treeImages_ = treeImages;
  const zx::ExtensionModule* cardModule = FindCardManager(host_->Registry(), entry);
  if (!cardModule) return 0;
  zx::RefPtr<zx::SettingsStorage> store = OpenSettings(entry);
  TakeRoleNames(entry, roleNames_, roles_);
  SetupSite site(*this, tabs, toolImages);
  const AssemblyInput in{&host_->Registry(), cardModule, services_, roles_, models, modelCount, store.Get()};
  const bool built = AssemblePage(in, PageParts{set_, media_, mediaList_, mediaCount_, records_}, site);
  ReturnSetupLoans(store);
  return built ? 1 : 0;
}

void DevicePage::NoteInitAdditions() {
  init_ = InitAdditions{};
  init_.noting = true;
  auto indexOf = [](QTreeWidgetItem* item) { return item ? static_cast<int32_t>(ui::PageTree::DataOf(item)) : -1; };
  init_.parent = insertionParent_;
  init_.parentIndex = indexOf(insertionParent_);
  init_.last = lastInsertedItem_;
  init_.lastIndex = indexOf(lastInsertedItem_);
}

void DevicePage::KeepInitAdditions() {
  init_ = InitAdditions{};
  for (StartedTimer& t : timers_) t.inInit = false;
}

void DevicePage::TakeBackInitAdditions(const ComponentRecord& record) {
  InitAdditions added = std::move(init_);
  init_ = InitAdditions{};
  // Items deleted meanwhile (by the plug-in, or with an item above them) are passed over.
  QList<QTreeWidgetItem*> going;
  for (const auto& [index, item] : added.items)
    if (items_.InUse(index, item)) going.append(item);
  if (treeView_ && !going.isEmpty()) treeView_->BeforeRemoving(going);
  for (const auto& [index, item] : added.items)
    if (items_.InUse(index, item)) DeleteItem(item, nullptr);
  // Where the next plug-in's item goes, as before this one; an item given back to the table
  // has no entry any more, so a stale pointer is never followed.
  auto still = [&](int32_t index, QTreeWidgetItem* item) { return !item || items_.InUse(index, item) != nullptr; };
  if (still(added.parentIndex, added.parent)) insertionParent_ = added.parent;
  if (still(added.lastIndex, added.last)) lastInsertedItem_ = added.last;
  int32_t timers = 0;
  for (auto it = timers_.begin(); it != timers_.end();) {
    if (!it->inInit) {
      ++it;
      continue;
    }
    if (host_) host_->StopTimer(it->client, it->value);
    it = timers_.erase(it);
    ++timers;
  }
  for (const auto& [provider, key] : added.windows)
    if (host_) host_->ManageWindow(provider, key, PageHost::kWindowRemove, 0);
  std::vector<std::string> parts;
  auto count = [&](size_t n, const char* one, const char* many) {
    if (n > 0) parts.push_back(std::to_string(n) + " " + (n == 1 ? one : many));
  };
  count(going.size(), "tree item", "tree items");
  count(static_cast<size_t>(timers), "timer", "timers");
  count(added.windows.size(), "window", "windows");
  if (parts.empty()) return;
  std::string line = record.module + ": what it added before it was left out is removed: ";
  for (size_t i = 0; i < parts.size(); ++i) line += (i ? ", " : "") + parts[i];
  NoteSkip(record.module, line);
}

// The card manager's settings file in the current folder; a message when it cannot be had.
zx::RefPtr<zx::SettingsStorage> DevicePage::OpenSettings(const hwid::CardManagerEntry& entry) {
  const std::string name = SettingsFileNameFor(std::string(entry.Name, strnlen(entry.Name, sizeof entry.Name)));
  std::snprintf(settingsFileName_, sizeof settingsFileName_, "%s", name.c_str());
  zx::SettingsStorage* raw = nullptr;
  if (settings::OpenSettingsFile(settingsFileName_, &raw, host_->Xml(), host_->Prompts()))
    return zx::RefPtr<zx::SettingsStorage>::Adopt(raw);
  if (platform::Prompts* prompts = host_->Prompts())
    prompts->MessageBox(nullptr, "Failed to create Setting storage", "Zantrix", platform::kMbOk);
  return {};
}

// The page's logger, named after the card manager's module; its pane takes the page's notes.
zx::Logger* DevicePage::MakeLogger(const std::string& cardName) {
  auto* logger = new logging::Logger(cardName.c_str(), &moduleLookup_);
  loggerLink_ = logger->ownerLink();
  pane_ = logger->pane();
  setupLog_ = zx::RefPtr<zx::Logger>::Adopt(logger);
  return logger;
}

// The tab at the end; the tree view over the tab control's display area, above its siblings;
// the tool bar right of the main tool bar. Both hidden.
void DevicePage::MakeWindows(ui::PageTabControl* tabs, const std::string& cardName, const ui::ImageList& toolImages) {
  tabs->InsertTab(tabs->count(), QString::fromUtf8(cardName.c_str()));
  QWidget* window = host_->HostWindow();
  QRect display = tabs->DisplayArea();
  QPoint topLeft = window && window->isAncestorOf(tabs) ? tabs->mapTo(window, display.topLeft())
                   : window                             ? window->mapFromGlobal(tabs->mapToGlobal(display.topLeft()))
                                                        : display.topLeft();
  treeView_ = new ui::PageTree(window, &treeSink_);
  treeView_->setGeometry(QRect(topLeft, display.size()));
  treeView_->raise();
  MakeToolBar(window, toolImages);
}

void DevicePage::MakeToolBar(QWidget* window, const ui::ImageList& toolImages) {
  toolBar_ = new ui::Toolbar(window, kToolbarId);
  ui::Toolbar* mainBar = host_->MainToolbar();
  QFont font = mainBar ? mainBar->font() : (window ? window->font() : QFont());
  int x = mainBar ? mainBar->geometry().x() + mainBar->geometry().width() : 0;
  ui::BuildToolbar(toolBar_, font, treeImages_, toolImages, 0, nullptr, x);
  // The extensions' buttons end at the window's right edge (less the room ToolbarButton gives
  // the bar); those that would go past it are reached through the bar's "»" menu.
  if (window) toolBar_->SetWidthLimit(window->width() - x - 12);
  QObject::connect(toolBar_.data(), &ui::Toolbar::commandTriggered, &gui_,
                   [this](uint32_t id) { OnToolbarCommand(id); });
}

void DevicePage::ReturnSetupLoans(zx::RefPtr<zx::SettingsStorage>& store) {
  // The store is the host's own object.
  try {
    store.Reset();
  } catch (...) {
    NoteThrow(guard::ExtCall::kRelease, "");
  }
  setupLog_.Reset();
}

// --- HostServices -----------------------------------------------------------------------

void DevicePage::NoteExtraRelease() {
  Note("An extension released the page's host services once too often; the release was refused");
}

int32_t DevicePage::ForwardToFilters(int32_t, const int32_t* perMedia, int32_t arg) {
  return Serve("ForwardToFilters", 0, [&]() -> int32_t {
    const int32_t count = set_.filterCount();
    if (!perMedia || count == 0) return 1;
    // Runs on every frame: one record for the whole row, each filter named in it as its turn
    // comes, rather than a call of its own per filter.
    const int32_t known = set_.componentCount() - 1;  // filters whose module is in place
    auto moduleOf = [&](int32_t f) { return f < known ? set_.module(1 + f) : nullptr; };
    const zx::ExtensionModule* module = moduleOf(0);
    InExtensionCall inside(module);
    guard::CallScope scope(extensions::ExtensionRegistry::ModuleIdOf(module), guard::ExtCall::kOnMediaValues);
    int32_t copy[16];
    for (int32_t f = 0; f < count; ++f) {
      if (f > 0) {
        module = moduleOf(f);
        inside.Switch(module);
        scope.Switch(extensions::ExtensionRegistry::ModuleIdOf(module));
      }
      // Inputs in output order take perMedia as it stands; others get their values copied.
      const int32_t* values = perMedia;
      int32_t n = media_.inputs[f].count;
      if (!media_.inOrder[f]) n = media_.ValuesFor(f, perMedia, copy, &values);
      try {
        if (HasSlot(set_.filter(f), slot::kOnMediaValues)) set_.filter(f)->OnMediaValues(n, values, arg);
      } catch (...) {
        NoteThrow(guard::ExtCall::kOnMediaValues, module ? module->name : "");
      }
    }
    return 1;
  });
}

int32_t DevicePage::ForwardMediaEvent(int32_t mediaIndex, int32_t a, int32_t b, int32_t c) {
  return Serve("ForwardMediaEvent", 0, [&]() -> int32_t {
    if (mediaIndex < 0 || mediaIndex >= mediaCount_) return 1;  // no such output: ignored
    const MediaRoute& route = media_.routes[mediaIndex];
    for (int32_t n = 0; n < route.count; ++n) {
      zx::Filter* filter = set_.filter(route.filterIndex[n]);
      if (!HasSlot(filter, slot::kOnMediaEvent)) continue;
      GuardedAt(guard::ExtCall::kOnMediaEvent, 1 + route.filterIndex[n],
                [&] { filter->OnMediaEvent(route.inputIndex[n], a, b, c); });
    }
    return 1;
  });
}

int32_t DevicePage::ForwardMediaEvent2(int32_t mediaIndex, int32_t a, int32_t b, int32_t c) {
  return Serve("ForwardMediaEvent2", 0, [&]() -> int32_t {
    if (mediaIndex < 0 || mediaIndex >= mediaCount_) return 0;
    const MediaRoute& route = media_.routes[mediaIndex];
    for (int32_t n = 0; n < route.count; ++n) {
      zx::Filter* filter = set_.filter(route.filterIndex[n]);
      if (!HasSlot(filter, slot::kOnMediaEvent2)) continue;
      GuardedAt(guard::ExtCall::kOnMediaEvent2, 1 + route.filterIndex[n],
                [&] { filter->OnMediaEvent2(route.inputIndex[n], a, b, c); });
    }
    return 0;
  });
}

int32_t DevicePage::AddTreeItem(void* owner, int32_t image, const char* text, int32_t key1, int32_t key2,
                                int32_t key3) {
  return Serve("AddTreeItem", 0, [&] { return AddTreeItemHere(owner, image, text, key1, key2, key3); });
}

int32_t DevicePage::AddTreeItemHere(void* owner, int32_t image, const char* text, int32_t key1, int32_t key2,
                                    int32_t key3) {
  if (!treeView_) return 0;
  int32_t index = items_.TakeFree();
  if (index < 0) return 0;
  auto* item = new QTreeWidgetItem;
  item->setText(0, QString::fromUtf8(text ? text : ""));
  item->setIcon(0, treeImages_.Icon(image));
  ui::PageTree::SetData(item, index);
  if (insertionParent_)
    insertionParent_->addChild(item);
  else
    treeView_->addTopLevelItem(item);
  lastInsertedItem_ = item;
  items_.Store(index, TreeItemEntry{owner, key1, key2, key3, item});
  if (init_.noting) init_.items.emplace_back(index, item);
  return 1;
}

int32_t DevicePage::SelectTreeItem(void* owner, int32_t select, int32_t key1, int32_t key2, int32_t key3) {
  return Serve("SelectTreeItem", 0, [&]() -> int32_t {
    int32_t index = items_.Find(owner, key1, key2, key3);
    if (index < 0 || !treeView_) return 0;
    QTreeWidgetItem* item = items_.At(index)->item;
    if (select)
      treeView_->SelectItem(item);
    else
      treeView_->scrollToItem(item, QAbstractItemView::PositionAtTop);
    return 1;
  });
}

int32_t DevicePage::EnterTreeItem(void* owner, int32_t key1, int32_t key2, int32_t key3) {
  return Serve("EnterTreeItem", 0, [&]() -> int32_t {
    int32_t index = items_.Find(owner, key1, key2, key3);
    if (index < 0) return 0;
    insertionParent_ = items_.At(index)->item;
    return 1;
  });
}

void DevicePage::ForgetSubtree(QTreeWidgetItem* item, QTreeWidgetItem** newParent) {
  std::vector<QTreeWidgetItem*> stack{item};
  while (!stack.empty()) {
    QTreeWidgetItem* it = stack.back();
    stack.pop_back();
    int32_t index = static_cast<int32_t>(ui::PageTree::DataOf(it));
    if (items_.InUse(index, it)) items_.Free(index);
    if (it == lastInsertedItem_) lastInsertedItem_ = nullptr;
    if (it == insertionParent_) insertionParent_ = item->parent();
    if (newParent && it == *newParent) *newParent = item->parent();
    for (int c = 0; c < it->childCount(); ++c) stack.push_back(it->child(c));
  }
}

void DevicePage::DeleteItem(QTreeWidgetItem* item, QTreeWidgetItem** newParent) {
  ForgetSubtree(item, newParent);
  delete item;  // its children go with it
}

int32_t DevicePage::DeleteTreeItem(void* owner, int32_t key1, int32_t key2, int32_t key3) {
  return Serve("DeleteTreeItem", 0, [&]() -> int32_t {
    int32_t index = items_.Find(owner, key1, key2, key3);
    if (index < 0) return 0;
    // The selection leaves the item while its entry is known; the views told may change the tree.
    if (treeView_) treeView_->BeforeRemoving({items_.At(index)->item});
    if ((index = items_.Find(owner, key1, key2, key3)) < 0) return 1;
    QTreeWidgetItem* parent = insertionParent_ ? insertionParent_->parent() : nullptr;
    DeleteItem(items_.At(index)->item, &parent);
    insertionParent_ = parent;
    return 1;
  });
}

int32_t DevicePage::DeleteOwnerItems(void* owner) {
  return Serve("DeleteOwnerItems", 0, [&]() -> int32_t {
    if (!treeView_) return 1;
    // The selection leaves the owner's items while their entries are known.
    QList<QTreeWidgetItem*> going;
    for (int32_t i = 0; i < items_.capacity(); ++i)
      if (items_.At(i)->item && items_.At(i)->owner == owner) going.append(items_.At(i)->item);
    treeView_->BeforeRemoving(going);
    // Root-level items first, from the last to the first, so that each removal is cheap.
    for (int i = treeView_->topLevelItemCount() - 1; i >= 0; --i) {
      QTreeWidgetItem* item = treeView_->topLevelItem(i);
      const TreeItemEntry* e = items_.InUse(static_cast<int32_t>(ui::PageTree::DataOf(item)), item);
      if (!e || e->owner != owner) continue;
      ForgetSubtree(item, nullptr);
      delete treeView_->takeTopLevelItem(i);
    }
    // Then the owner's items below other items, which the root walk cannot see.
    for (int32_t i = 0; i < items_.capacity(); ++i) {
      const TreeItemEntry* e = items_.At(i);
      if (e->item && e->owner == owner) DeleteItem(e->item, nullptr);
    }
    items_.FreeOwner(owner);
    return 1;
  });
}

int32_t DevicePage::MoveInsertionPoint(int32_t up) {
  return Serve("MoveInsertionPoint", 0, [&]() -> int32_t {
    if (up)
      insertionParent_ = insertionParent_ ? insertionParent_->parent() : nullptr;
    else
      insertionParent_ = lastInsertedItem_;
    return 0;
  });
}

int32_t DevicePage::ManageWindow(void* provider, int32_t key, int32_t operation, int32_t arg) {
  return Serve("ManageWindow", 0, [&]() -> int32_t {
    if (!host_) return 0;
    host_->ManageWindow(provider, key, operation, arg);
    if (init_.noting && operation == PageHost::kWindowAppend) init_.windows.emplace_back(provider, key);
    if (init_.noting && operation == PageHost::kWindowRemove) {
      auto it = std::find(init_.windows.begin(), init_.windows.end(), std::make_pair(provider, key));
      if (it != init_.windows.end()) init_.windows.erase(it);
    }
    return 0;
  });
}

int32_t DevicePage::ToolbarButton(zx::Component* component, int32_t flags, int32_t image, const char* text,
                                  int32_t checkStyle, int32_t pressed) {
  return Serve("ToolbarButton", 0, [&]() -> int32_t {
    int32_t subId = flags & 3;
    int32_t i = set_.IndexOf(component);
    if (i < 0 || !toolBar_) return 0;
    uint32_t id = ToolbarCommandId(i, subId);
    if (flags & kToolbarButtonSetPressed) {
      toolBar_->SetPressed(id, (pressed & 0xFFFF) != 0);
      return 0;
    }
    ui::ToolbarButtonInfo button;
    button.image = image;
    button.commandId = id;
    button.checkStyle = checkStyle != 0;
    button.pressed = pressed != 0;
    button.data = reinterpret_cast<quintptr>(component);
    button.text = text;
    toolBar_->InsertButton(5, button);
    QSize max = toolBar_->MaximumButtonsSize();
    toolBar_->resize(max.width() + 10, max.height() + 4);
    return 0;
  });
}

zx::HResult DevicePage::StartTimer(void* client, int32_t value, int32_t milliseconds) {
  // A timer without a client would have nobody to tick.
  if (!client) return zx::E_FAIL;
  const void* caller = PageServices::Caller();
  return Serve("StartTimer", zx::E_FAIL, [&] {
    if (!host_ || !host_->StartTimer(client, value, milliseconds)) return zx::E_FAIL;
    // Read once the host has taken its reference through the table: the client is an object.
    CheckSlots(client, Face::kTimerClient, [&] { return HandedOverBy(client, caller); });
    timers_.push_back({client, value, init_.noting});
    return zx::S_OK;
  });
}

zx::HResult DevicePage::StopTimer(void* client, int32_t value) {
  if (!client) return zx::E_FAIL;
  return Serve("StopTimer", zx::E_FAIL, [&] {
    if (!host_ || !host_->StopTimer(client, value)) return zx::E_FAIL;
    // The host stops the first one it holds so; the same one leaves this list.
    auto it = std::find_if(timers_.begin(), timers_.end(),
                           [&](const StartedTimer& t) { return t.client == client && t.value == value; });
    if (it != timers_.end()) timers_.erase(it);
    return zx::S_OK;
  });
}

int32_t DevicePage::ForwardToPlugIns(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) {
  return Serve("ForwardToPlugIns", 0, [&]() -> int32_t {
    for (int32_t p = 0; p < set_.plugInCount(); ++p) {
      zx::PlugIn* plugIn = set_.plugIn(p);
      if (!HasSlot(plugIn, slot::kOnHostEvent)) continue;
      // Plug-in p is the component after the card manager and the filters.
      GuardedAt(guard::ExtCall::kOnHostEvent, 1 + set_.filterCount() + p, [&] { plugIn->OnHostEvent(a, b, c, d, e); });
    }
    return 0;
  });
}

// --- PageView ---------------------------------------------------------------------------

int32_t DevicePage::ShowViewOf(const TreeItemEntry& entry) {
  auto* owner = static_cast<zx::Component*>(entry.owner);
  // An owner is looked at when it is first called, not when it is handed over: an item that
  // is never selected may have any owner. Without ShowView it shows nothing, and the
  // selection goes to its item.
  CheckSlots(owner, Face::kViewOwner, [&] { return HandedOverBy(owner, nullptr); });
  if (!HasSlot(owner, slot::kShowView)) return 1;
  QRect area;
  host_->GetPageArea(&area);
  int32_t shown = 0;
  // A view that throws is not shown.
  Guarded(guard::ExtCall::kShowView, set_.ModuleOfInterface(owner), [&] {
    shown = owner->ShowView(host_->HostWindowHandle(), ui::ToRect(area), entry.key1, entry.key2, entry.key3);
  });
  return shown;
}

int32_t DevicePage::HideViewOf(const TreeItemEntry& entry) {
  auto* owner = static_cast<zx::Component*>(entry.owner);
  // A view that throws, or that has no HideView, lets the selection go: the page must stay usable.
  int32_t mayLeave = 1;
  CheckSlots(owner, Face::kViewOwner, [&] { return HandedOverBy(owner, nullptr); });
  if (!HasSlot(owner, slot::kHideView)) return mayLeave;
  if (!Guarded(guard::ExtCall::kHideView, set_.ModuleOfInterface(owner), [&] { mayLeave = owner->HideView(); }))
    mayLeave = 1;
  return mayLeave;
}

void DevicePage::Show(int32_t show) {
  if (!treeView_ || !toolBar_ || !host_) return;
  QTreeWidgetItem* selected = treeView_->SelectedItem();
  const TreeItemEntry* e =
      selected ? items_.InUse(static_cast<int32_t>(ui::PageTree::DataOf(selected)), selected) : nullptr;
  if (show) {
    toolBar_->show();
    host_->SetCaptureButtonPressed(capturing_ != 0);
    treeView_->show();
    shown_ = true;
    if (e && e->owner) ShowViewOf(*e);
  } else {
    treeView_->hide();
    shown_ = false;
    if (e && e->owner) HideViewOf(*e);
    toolBar_->hide();
  }
}

void DevicePage::ApplyAll() {
  for (int32_t i = 0; i < set_.componentCount(); ++i)
    CallComponent(guard::ExtCall::kApplySettings, i, slot::kApplySettings, [&] { set_.component(i)->ApplySettings(); });
}

void DevicePage::RunAllReverse() {
  for (int32_t i = set_.componentCount() - 1; i >= 0; --i)
    CallComponent(guard::ExtCall::kRun, i, slot::kRun, [&] { set_.component(i)->Run(); });
}

void DevicePage::HaltOnWorker() {
  busy_ = 1;
  HaltResult r = RunHaltOnWorker([this] {
    for (int32_t i = 0; i < set_.componentCount(); ++i)
      CallComponent(guard::ExtCall::kHalt, i, slot::kHalt, [&] { set_.component(i)->Halt(); });
  });
  if (r.ran == HaltRan::kOnCallingThread) Note("No worker thread could be started; the halt ran on the main thread");
  busy_ = 0;
}

int32_t DevicePage::Capture(int32_t mode) {
  if (busy_) return 0;
  // Any other mode keeps the state and runs its sequence again.
  if (mode == kCaptureStart) {
    if (capturing_ == 1) return 1;
    capturing_ = 1;
  } else if (mode == kCaptureStop) {
    if (capturing_ == 0) return 1;
    capturing_ = 0;
  }
  int32_t n = set_.componentCount();
  if (capturing_ == 1) {
    ApplyAll();
    for (int32_t i = n - 1; i >= 0; --i)
      CallComponent(guard::ExtCall::kPrepare, i, slot::kPrepare, [&] { set_.component(i)->Prepare(); });
    RunAllReverse();
  } else {
    HaltOnWorker();
    for (int32_t i = 0; i < n; ++i)
      CallComponent(guard::ExtCall::kUnprepare, i, slot::kUnprepare, [&] { set_.component(i)->Unprepare(); });
  }
  return 1;
}

int32_t DevicePage::Apply() {
  if (busy_) return 0;
  if (capturing_ == 1) {
    HaltOnWorker();
    ApplyAll();
    RunAllReverse();
  } else {
    ApplyAll();
  }
  return 1;
}

void DevicePage::RunTest() {
  for (int32_t i = 0; i < set_.componentCount(); ++i)
    CallComponent(guard::ExtCall::kRunTest, i, slot::kRunTest, [&] { set_.component(i)->RunTest(); });
}

void DevicePage::RestoreDefaults() {
  for (int32_t i = 0; i < set_.componentCount(); ++i)
    CallComponent(guard::ExtCall::kRestoreDefaults, i, slot::kRestoreDefaults,
                  [&] { set_.component(i)->RestoreDefaults(); });
}

int32_t DevicePage::OnToolbarCommand(uint32_t commandId) {
  if (!toolBar_ || toolBar_->IndexOfCommand(commandId) < 0) return 0;
  quintptr data = toolBar_->Data(commandId);
  int32_t i = CommandComponentIndex(commandId);
  if (i >= set_.componentCount() || data != reinterpret_cast<quintptr>(set_.component(i))) return 0;
  int32_t state = toolBar_->IsPressed(commandId) ? 1 : 0;
  int32_t opposite = state ? 0 : 1;
  // A component without OnCommand has failed it: the button stays as it was.
  zx::HResult hr = zx::E_FAIL;
  if (HasSlot(set_.component(i), slot::kOnCommand) && !GuardedAt(guard::ExtCall::kOnCommand, i, [&] {
        hr = set_.component(i)->OnCommand(CommandSubId(commandId), &state);
      }))
    hr = zx::E_FAIL;
  toolBar_->SetPressed(commandId, zx::Failed(hr) ? opposite != 0 : state != 0);
  return 1;
}

void DevicePage::OnTreeSelChanging(const ui::TreeSelChanging* n, int32_t* result) {
  if (!n || !result) return;
  // A hidden page shows no views: Show will show the selected one.
  if (!shown_) return;
  int32_t mayLeave = 1;
  const TreeItemEntry* old = n->oldItem ? items_.InUse(static_cast<int32_t>(n->oldData), n->oldItem) : nullptr;
  if (old && old->owner) mayLeave = HideViewOf(*old);
  if (n->oldItem && mayLeave == 0) {
    *result = 1;
    return;
  }
  const TreeItemEntry* next = n->newItem ? items_.InUse(static_cast<int32_t>(n->newData), n->newItem) : nullptr;
  if (next && next->owner) *result = ShowViewOf(*next) == 0 ? 1 : 0;
}

void DevicePage::AttachViews(int32_t attach) {
  ui::SplitterPanel* panel = viewWindow_;
  // Without the view window there is nowhere to put views.
  if (!panel) return;
  QRect area;
  panel->GetViewArea(&area);
  for (int32_t i = 0; i < set_.componentCount(); ++i) {
    zx::Component* component = set_.component(i);
    if (!HasSlot(component, slot::kQueryInterface)) continue;
    zx::RefPtr<zx::ViewProvider> provider;
    if (!CallExtension(set_.module(i), guard::ExtCall::kQueryInterface,
                       [&] { provider = zx::QueryAs<zx::ViewProvider>(component, zx::IID_ViewProvider); })) {
      (void)provider.Detach();
      NoteThrow(guard::ExtCall::kQueryInterface, NameOf(i));
      continue;
    }
    if (!provider) continue;
    if (attach) CheckSlots(NameOf(i), provider.Get(), Face::kViewProvider);
    auto has = [&](int s) { return HasSlot(provider.Get(), s); };
    int32_t n = 0;
    if (has(slot::kGetViewCount)) GuardedAt(guard::ExtCall::kGetViewCount, i, [&] { n = provider->GetViewCount(); });
    n = n < 0 ? 0 : n > kMaxViewsPerComponent ? kMaxViewsPerComponent : n;
    for (int32_t v = 0; v < n; ++v) {
      if (attach) {
        zx::ViewInfo info{};
        if (has(slot::kGetViewInfo))
          GuardedAt(guard::ExtCall::kGetViewInfo, i, [&] { provider->GetViewInfo(v, &info); });
        info.caption[sizeof info.caption - 1] = '\0';
        panel->AddViewTab(info.caption, provider.Get(), v);
        if (has(slot::kCreateView))
          GuardedAt(guard::ExtCall::kCreateView, i,
                    [&] { provider->CreateView(v, panel->Handle(), ui::ToRect(area)); });
      } else {
        if (has(slot::kDestroyView)) GuardedAt(guard::ExtCall::kDestroyView, i, [&] { provider->DestroyView(v); });
        panel->RemoveViewTab(provider.Get(), v);
      }
    }
    if (has(slot::kRelease))
      GuardedAt(guard::ExtCall::kRelease, i, [&] { provider.Reset(); });
    else
      (void)provider.Detach();
  }
}

}  // namespace zantrix::devicepage
