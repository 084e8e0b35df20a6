#include "devicepage/device_page.h"

#include <strings.h>

#include <QCoreApplication>
#include <algorithm>
#include <QTreeWidgetItem>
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
#include "zantrix/exports.h"

namespace zantrix::devicepage {
namespace {

// The file name part of a path, after the last separator of either kind.
const char* BaseName(const char* path) {
  const char* base = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  return base;
}

// Room lent to GetMedia and GetInputMediaInfos beyond what the contract gives (16 pointers,
// 32 values), so that a module writing past its part writes into memory of ours, where it is
// seen and not used, instead of over the page or the stack.
constexpr int32_t kMediaRoom = 256;
constexpr int32_t kInfoRoom = 256;
constexpr int32_t kUnwritten = 0x5A5AA5A5;

// Creates an object through the module's CreateInstance into out. The result is not
// examined: the object, if any, is what counts. The reason for having none goes to why.
template <typename T>
bool CreateFrom(const zx::ExtensionModule& module, const zx::Guid& iid, zx::RefPtr<T>& out, std::string& why) {
  auto create = reinterpret_cast<CreateInstanceFn>(platform::FindExport(module.module, zx::kCreateInstanceName));
  if (!create) {
    why = "no CreateInstance export";
    return false;
  }
  if (!CallExtension(&module, guard::ExtCall::kCreateInstance, [&] {
        create(&iid, out.Receive());
      })) {
    // What it may have stored is not to be trusted.
    (void)out.Detach();
    why = "CreateInstance threw";
    return false;
  }
  if (!out) {
    why = "CreateInstance gave no object";
    return false;
  }
  return true;
}

// The object's Component interface; empty with the reason when it has none. Whatever
// pointer a successful answer gives is the Component: an object may keep it apart from the
// interface it was created as, and only the Unknown answer carries identity.
zx::RefPtr<zx::Component> ComponentOf(zx::Unknown* object, const zx::ExtensionModule* module, std::string& why) {
  void* raw = nullptr;
  zx::HResult hr = zx::E_FAIL;
  if (!CallExtension(module, guard::ExtCall::kQueryInterface, [&] {
        hr = object->QueryInterface(&zx::IID_Component, &raw);
      })) {
    why = "QueryInterface threw";
    return {};
  }
  // A refusal hands over no reference, whatever it stored.
  if (hr != zx::S_OK) {
    why = "no Component interface";
    return {};
  }
  if (!raw) {
    why = "QueryInterface succeeded without a Component pointer";
    return {};
  }
  return zx::RefPtr<zx::Component>::Adopt(static_cast<zx::Component*>(raw));
}

}  // namespace

namespace {
std::atomic<int> livePages{0};
}  // namespace

DevicePage::DevicePage(PageHost* host) : host_(host) { livePages.fetch_add(1, std::memory_order_relaxed); }

int DevicePage::LivePages() { return livePages.load(std::memory_order_relaxed); }

DevicePage::~DevicePage() {
  // A Release made while the page goes (a component's final Release giving back its
  // reference) must not free the page a second time.
  dying_.store(true, std::memory_order_release);
  Teardown();
  livePages.fetch_sub(1, std::memory_order_relaxed);
}

namespace {
// Ended pages whose last reference went on a thread of an extension: they are freed on the
// GUI thread, which owns their Qt parts.
std::mutex endedPagesMutex;
std::vector<DevicePage*>& EndedPages() {
  static std::vector<DevicePage*> pages;
  return pages;
}
}  // namespace

void DevicePage::End() {
  Teardown();
  ReleaseOwnersReference();
  FreeEndedPages();
}

void DevicePage::ReleaseOwnersReference() {
  if (ownerReleased_.exchange(true, std::memory_order_acq_rel)) return;
  if (refCount_.fetch_sub(1, std::memory_order_acq_rel) == 1) Free();
}

void DevicePage::Free() {
  if (dying_.load(std::memory_order_acquire)) return;
  if (gui_.OnGuiThread()) {
    delete this;
  } else {
    std::lock_guard<std::mutex> lock(endedPagesMutex);
    EndedPages().push_back(this);
  }
}

int DevicePage::FreeEndedPages() {
  std::vector<DevicePage*> pages;
  {
    std::lock_guard<std::mutex> lock(endedPagesMutex);
    pages.swap(EndedPages());
  }
  for (DevicePage* page : pages) delete page;
  return static_cast<int>(pages.size());
}

void DevicePage::Teardown() {
  if (ended_.exchange(true, std::memory_order_acq_rel)) return;
  // Threads of the extensions waiting for a carried call get their refusal now, and later
  // calls are refused at once: a component that stops its threads in its final Release
  // must not wait for a call that this thread will never serve.
  gui_.Close();
  int32_t spared = set_.ReleaseAll([this](const zx::ExtensionModule* module, auto&& release) {
    return Guarded(guard::ExtCall::kRelease, module, release);
  });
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
  host_ = nullptr;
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

const char* DevicePage::NameOf(int32_t i) const {
  const zx::ExtensionModule* m = i >= 0 && i < set_.componentCount() ? set_.module(i) : nullptr;
  return m ? m->name : "";
}

// --- Setup ------------------------------------------------------------------------------

int32_t DevicePage::Setup(PageHost* host, ui::PageTabControl* tabs, const hwid::CardManagerEntry& entry,
                          const zx::ModelSummary* models, int32_t modelCount,
                          const ui::ImageList& treeImages, const ui::ImageList& toolImages) {
  return SetupHere(host, tabs, entry, models, modelCount, treeImages, toolImages);
}

int32_t DevicePage::SetupHere(PageHost* host, ui::PageTabControl* tabs, const hwid::CardManagerEntry& entry,
                              const zx::ModelSummary* models, int32_t modelCount,
                              const ui::ImageList& treeImages, const ui::ImageList& toolImages) {
  // 1. The tree item table exists since construction.
  if (host) host_ = host;
  if (!host_ || !tabs) return 0;
  viewWindow_ = host_->ViewWindow();
  treeImages_ = treeImages;

  // 2. The card manager module, by file name without regard to letter case.
  const std::string wanted = util::FieldText(entry.Name);
  const zx::ExtensionModule* cardModule = nullptr;
  extensions::ExtensionTable cards = host_->Registry().Table(zx::kCardManager);
  for (int32_t i = 0; i < cards.count && !cardModule; ++i) {
    std::string path = util::FieldText(cards.records[i].path);
    if (strcasecmp(BaseName(path.c_str()), wanted.c_str()) == 0) cardModule = &cards.records[i];
  }
  if (!cardModule) return 0;
  const std::string cardName = util::FieldText(cardModule->name);

  // 3. "Settings" + the name cut after its last dot + "xml", in the current folder.
  {
    std::string name = "Settings" + wanted;
    size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot >= 8) name.resize(dot + 1);
    name += "xml";
    std::snprintf(settingsFileName_, sizeof settingsFileName_, "%s", name.c_str());
  }
  zx::RefPtr<zx::SettingsStorage> store;
  {
    zx::SettingsStorage* raw = nullptr;
    if (settings::OpenSettingsFile(settingsFileName_, &raw, host_->Xml(), host_->Prompts())) {
      store = zx::RefPtr<zx::SettingsStorage>::Adopt(raw);
    } else if (platform::Prompts* prompts = host_->Prompts()) {
      prompts->MessageBox(nullptr, "Failed to create Setting storage", "Zantrix", platform::kMbOk);
    }
  }

  // 4. and 5. The card manager and its Component: without both there is no page.
  zx::RefPtr<zx::CardManager> cardManager;
  std::string why;
  if (!CreateFrom(*cardModule, zx::IID_CardManager, cardManager, why)) {
    NoteSkip(cardName, cardName + ": " + why + "; no page");
    return 0;
  }
  zx::RefPtr<zx::Component> cardComponent = ComponentOf(cardManager.Get(), cardModule, why);
  if (!cardComponent) {
    NoteSkip(cardName, cardName + ": " + why + "; no page");
    Guarded(guard::ExtCall::kRelease, cardModule, [&] { cardManager.Reset(); });
    return 0;
  }
  set_.SetCardManager(std::move(cardManager));
  set_.AddComponent(std::move(cardComponent), cardModule);

  // 6. The page's logger, named after the module.
  auto* logger = new logging::Logger(cardName.c_str(), this);
  loggerLink_ = logger->ownerLink();
  pane_ = logger->pane();
  auto log = zx::RefPtr<zx::Logger>::Adopt(logger);

  // 7. The tab, at the end.
  tabs->InsertTab(tabs->count(), QString::fromUtf8(cardName.c_str()));

  // 8. The tab control's display area in the main window's coordinates.
  QWidget* window = host_->HostWindow();
  QRect display = tabs->DisplayArea();
  QPoint topLeft = window && window->isAncestorOf(tabs) ? tabs->mapTo(window, display.topLeft())
                   : window ? window->mapFromGlobal(tabs->mapToGlobal(display.topLeft()))
                            : display.topLeft();
  QRect pageRect(topLeft, display.size());

  // 9. The tree view, hidden, above its siblings.
  treeView_ = new ui::PageTree(window, this);
  treeView_->setGeometry(pageRect);
  treeView_->raise();

  // 10. The tool bar, right of the main tool bar, hidden.
  toolBar_ = new ui::Toolbar(window, kToolbarId);
  ui::Toolbar* mainBar = host_->MainToolbar();
  QFont font = mainBar ? mainBar->font() : (window ? window->font() : QFont());
  int x = mainBar ? mainBar->geometry().x() + mainBar->geometry().width() : 0;
  ui::BuildToolbar(toolBar_, font, treeImages, toolImages, 0, nullptr, x);
  // The extensions' buttons end at the window's right edge (less the room ToolbarButton gives
  // the bar); those that would go past it are reached through the bar's "»" menu.
  if (window) toolBar_->SetWidthLimit(window->width() - x - 12);
  QObject::connect(toolBar_.data(), &ui::Toolbar::commandTriggered, &gui_,
                   [this](uint32_t id) { OnToolbarCommand(id); });

  // 11. Role names by flag; a later entry replaces an earlier one.
  int32_t dllCount = entry.DllCount < 0 ? 0 : entry.DllCount > hwid::kMaxDllEntries ? hwid::kMaxDllEntries : entry.DllCount;
  for (int32_t d = 0; d < dllCount; ++d) {
    for (int bit = 0; bit < 4; ++bit) {
      if (!(entry.Dlls[d].Flags & (1u << bit))) continue;
      std::snprintf(roleNames_[bit], sizeof roleNames_[bit], "%s", util::FieldText(entry.Dlls[d].DllName).c_str());
      roles_[bit] = roleNames_[bit];
    }
  }

  // 12. The card manager's Init.
  zx::CardManager* cm = set_.cardManager();
  Guarded(guard::ExtCall::kInit, cardModule, [&] { cm->Init(this, roles_, models, modelCount, store.Get(), log.Get()); });

  // 13. GetMedia twice: the count, then the descriptors.
  int32_t reported = 0;
  Guarded(guard::ExtCall::kGetMedia, cardModule, [&] { cm->GetMedia(&reported, nullptr); });
  int32_t count = ClipMediaCount(reported);
  int32_t filled = count;
  {
    std::vector<zx::MediaDescriptor*> lent(kMediaRoom, nullptr);
    Guarded(guard::ExtCall::kGetMedia, cardModule, [&] { cm->GetMedia(&filled, lent.data()); });
    int32_t past = 0;
    for (int32_t i = kMaxMedia; i < kMediaRoom; ++i) past += lent[i] != nullptr;
    if (past > 0)
      Note(cardName + ": GetMedia wrote " + std::to_string(past) + " descriptors past the " +
           std::to_string(kMaxMedia) + " it was given; they are not used");
    // Only the first count entries are the card manager's outputs.
    for (int32_t i = 0; i < count; ++i) mediaList_[i] = lent[i];
  }
  if (reported != count)
    Note(cardName + ": reports " + std::to_string(reported) + " media outputs; the page takes " +
         std::to_string(count));
  if (int32_t holes = static_cast<int32_t>(std::count(mediaList_, mediaList_ + count, nullptr)); holes > 0)
    Note(cardName + ": GetMedia left " + std::to_string(holes) + " of " + std::to_string(count) +
         " descriptors null; those outputs feed no filter");
  mediaCount_ = count;

  // 14. No connections yet.
  media_.Clear();

  // 15. Filters, in registry order, by media type and format.
  extensions::ExtensionTable filterModules = host_->Registry().Table(zx::kFilter);
  for (int32_t m = 0; m < filterModules.count && set_.filterCount() < kMaxFilters; ++m) {
    const zx::ExtensionModule& module = filterModules.records[m];
    const std::string name = util::FieldText(module.name);
    if (mediaCount_ == 0) break;  // nothing to offer any filter
    auto infos = reinterpret_cast<GetInputMediaInfosFn>(platform::FindExport(module.module, zx::kGetInputMediaInfosName));
    if (!infos) {
      NoteSkip(name, name + ": no GetInputMediaInfos export; filter skipped");
      continue;
    }
    std::vector<int32_t> matched;
    bool wrotePast = false;
    for (int32_t j = 0; j < mediaCount_; ++j) {
      const zx::MediaDescriptor* media = mediaList_[j];
      if (!media) continue;  // a hole in the card manager's list feeds nothing (noted above)
      int32_t n = 0;
      int32_t values[kInfoRoom];
      std::fill(values, values + zx::kMaxInputMediaInfos, 0);
      std::fill(values + zx::kMaxInputMediaInfos, values + kInfoRoom, kUnwritten);
      int32_t answer = 0;
      if (!Guarded(guard::ExtCall::kGetInputMediaInfos, &module, [&] { answer = infos(media->mediaType, &n, values, 0); }))
        answer = 0;
      wrotePast |= std::any_of(values + zx::kMaxInputMediaInfos, values + kInfoRoom, [](int32_t v) { return v != kUnwritten; });
      n = ClipInfoCount(n);
      if (answer && n > 0 && FormatAccepted(media->format, values, n)) matched.push_back(j);
    }
    if (wrotePast)
      Note(name + ": GetInputMediaInfos wrote past the " + std::to_string(zx::kMaxInputMediaInfos) +
           " values it was given; the first " + std::to_string(zx::kMaxInputMediaInfos) + " count");
    if (matched.empty()) continue;
    zx::RefPtr<zx::Filter> filter;
    if (!CreateFrom(module, zx::IID_Filter, filter, why)) {
      NoteSkip(name, name + ": " + why + "; filter skipped");
      continue;
    }
    zx::RefPtr<zx::Component> component = ComponentOf(filter.Get(), &module, why);
    if (!component) {
      NoteSkip(name, name + ": " + why + "; filter skipped");
      Guarded(guard::ExtCall::kRelease, &module, [&] { filter.Reset(); });
      continue;
    }
    int32_t f = set_.filterCount();
    for (int32_t j : matched) media_.Connect(j, f);
    set_.AddFilter(std::move(filter));
    set_.AddComponent(std::move(component), &module);
  }

  // 16. Filter Init in creation order, each with its inputs in ascending media order.
  for (int32_t f = 0; f < set_.filterCount(); ++f) {
    zx::MediaDescriptor* inputs[16] = {};
    const FilterInputs& in = media_.inputs[f];
    for (int32_t k = 0; k < in.count; ++k) inputs[k] = mediaList_[in.mediaIndex[k]];
    zx::Filter* filter = set_.filter(f);
    GuardedAt(guard::ExtCall::kInit, 1 + f, [&] { filter->Init(this, store.Get(), log.Get(), in.count, inputs); });
  }

  // 17. The first item the card manager and filters added, if any.
  if (QTreeWidgetItem* first = treeView_->FirstVisibleItem()) treeView_->SelectItem(first);

  // 18. "Plug-Ins" at the root; the plug-ins go below it.
  AddTreeItemHere(nullptr, kPlugInsImage, "Plug-Ins", 0, 0, 0);
  MoveInsertionPoint(0);

  // 19. Plug-ins in registry order; a failing Init leaves no trace.
  extensions::ExtensionTable plugInModules = host_->Registry().Table(zx::kPlugIn);
  for (int32_t m = 0; m < plugInModules.count && set_.plugInCount() < ComponentSet::kMaxPlugIns; ++m) {
    const zx::ExtensionModule& module = plugInModules.records[m];
    const std::string name = util::FieldText(module.name);
    zx::RefPtr<zx::PlugIn> plugIn;
    if (!CreateFrom(module, zx::IID_PlugIn, plugIn, why)) {
      NoteSkip(name, name + ": " + why + "; plug-in skipped");
      continue;
    }
    zx::HResult hr = zx::E_FAIL;
    bool threw = !CallExtension(&module, guard::ExtCall::kInit, [&] {
      hr = plugIn->Init(this, cm, store.Get(), log.Get());
    });
    if (threw || zx::Failed(hr)) {
      NoteSkip(name, name + (threw ? ": Init threw" : ": Init failed") + "; plug-in skipped");
      Guarded(guard::ExtCall::kRelease, &module, [&] { plugIn.Reset(); });
      continue;
    }
    zx::RefPtr<zx::Component> component = ComponentOf(plugIn.Get(), &module, why);
    if (!component) {
      NoteSkip(name, name + ": " + why + "; plug-in skipped");
      Guarded(guard::ExtCall::kRelease, &module, [&] { plugIn.Reset(); });
      continue;
    }
    set_.AddComponent(std::move(component), &module);
    AddTreeItemHere(static_cast<zx::Component*>(plugIn.Get()), kPlugInsImage, name.c_str(), 0, 0, 0);
    set_.AddPlugIn(std::move(plugIn));
  }

  // 20. Back to the level of "Plug-Ins".
  MoveInsertionPoint(1);

  // 21. The extensions hold their own references to the logger and the store if they kept them.
  // The store is the host's own object.
  try {
    store.Reset();
  } catch (...) {
    NoteThrow(guard::ExtCall::kRelease, "");
  }
  log.Reset();
  return 1;
}

// --- Unknown ----------------------------------------------------------------------------

zx::HResult DevicePage::QueryInterface(const zx::Guid* iid, void** out) {
  if (!iid || !out) return zx::E_NOINTERFACE;
  if (*iid != zx::IID_Unknown && *iid != zx::IID_HostServices) return zx::E_NOINTERFACE;
  *out = static_cast<zx::HostServices*>(this);
  AddRef();
  return zx::S_OK;
}

uint32_t DevicePage::AddRef() { return refCount_.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32_t DevicePage::Release() {
  // One reference is the owner's until End gives it back, and only End does: a Release
  // through this interface that would take the count to zero while the owner still holds
  // its reference gives back one its caller never had (from any thread, inside a call or
  // outside one, before or during teardown). It is refused, so that the page never goes
  // under its owner. Once the owner has let go, the extensions' last reference ends it.
  uint32_t current = refCount_.load(std::memory_order_relaxed);
  do {
    if (current == 0 || (current == 1 && !ownerReleased_.load(std::memory_order_acquire))) {
      Note("An extension released the page's host services once too often; the release was refused");
      return current;
    }
  } while (!refCount_.compare_exchange_weak(current, current - 1, std::memory_order_acq_rel));
  if (current == 1) Free();
  return current - 1;
}

// --- HostServices -----------------------------------------------------------------------

int32_t DevicePage::Reserved3() { return 0; }
int32_t DevicePage::Reserved7() { return 0; }
int32_t DevicePage::Reserved8() { return 0; }
int32_t DevicePage::Reserved18() { return 0; }
int32_t DevicePage::Reserved19() { return 0; }

int32_t DevicePage::ForwardToFilters(int32_t, const int32_t* perMedia, int32_t arg) {
  return gui_.Call([&]() -> int32_t {
    if (!perMedia) return 1;
    for (int32_t f = 0; f < set_.filterCount(); ++f) {
      int32_t copy[16];
      const int32_t* values = nullptr;
      int32_t n = media_.ValuesFor(f, perMedia, copy, &values);
      zx::Filter* filter = set_.filter(f);
      GuardedAt(guard::ExtCall::kOnMediaValues, 1 + f, [&] { filter->OnMediaValues(n, values, arg); });
    }
    return 1;
  });
}

int32_t DevicePage::ForwardMediaEvent(int32_t mediaIndex, int32_t a, int32_t b, int32_t c) {
  return gui_.Call([&]() -> int32_t {
    if (mediaIndex < 0 || mediaIndex >= mediaCount_) return 1;  // no such output: ignored
    const MediaRoute& route = media_.routes[mediaIndex];
    for (int32_t n = 0; n < route.count; ++n) {
      zx::Filter* filter = set_.filter(route.filterIndex[n]);
      GuardedAt(guard::ExtCall::kOnMediaEvent, 1 + route.filterIndex[n],
              [&] { filter->OnMediaEvent(route.inputIndex[n], a, b, c); });
    }
    return 1;
  });
}

int32_t DevicePage::ForwardMediaEvent2(int32_t mediaIndex, int32_t a, int32_t b, int32_t c) {
  return gui_.Call([&]() -> int32_t {
    if (mediaIndex < 0 || mediaIndex >= mediaCount_) return 0;
    const MediaRoute& route = media_.routes[mediaIndex];
    for (int32_t n = 0; n < route.count; ++n) {
      zx::Filter* filter = set_.filter(route.filterIndex[n]);
      GuardedAt(guard::ExtCall::kOnMediaEvent2, 1 + route.filterIndex[n],
              [&] { filter->OnMediaEvent2(route.inputIndex[n], a, b, c); });
    }
    return 0;
  });
}

int32_t DevicePage::AddTreeItem(void* owner, int32_t image, const char* text, int32_t key1, int32_t key2,
                                int32_t key3) {
  return gui_.Call([&] { return AddTreeItemHere(owner, image, text, key1, key2, key3); });
}

int32_t DevicePage::AddTreeItemFormat(void* owner, int32_t image, int32_t key1, int32_t key2, int32_t key3,
                                      const char* format, ...) {
  // Formatted on the caller's thread, where the arguments are; longer texts are cut.
  char text[128] = {};
  if (format) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
  }
  return gui_.Call([&] { return AddTreeItemHere(owner, image, text, key1, key2, key3); });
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
  return 1;
}

int32_t DevicePage::SelectTreeItem(void* owner, int32_t select, int32_t key1, int32_t key2, int32_t key3) {
  return gui_.Call([&]() -> int32_t {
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
  return gui_.Call([&]() -> int32_t {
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
  return gui_.Call([&]() -> int32_t {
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
  return gui_.Call([&]() -> int32_t {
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
  return gui_.Call([&]() -> int32_t {
    if (up)
      insertionParent_ = insertionParent_ ? insertionParent_->parent() : nullptr;
    else
      insertionParent_ = lastInsertedItem_;
    return 0;
  });
}

int32_t DevicePage::ManageWindow(void* provider, int32_t key, int32_t operation, int32_t arg) {
  return gui_.Call([&]() -> int32_t {
    if (host_) host_->ManageWindow(provider, key, operation, arg);
    return 0;
  });
}

int32_t DevicePage::ToolbarButton(zx::Component* component, int32_t flags, int32_t image, const char* text,
                                  int32_t checkStyle, int32_t pressed) {
  return gui_.Call([&]() -> int32_t {
    int32_t subId = flags & 3;
    int32_t i = set_.IndexOf(component);
    if (i < 0 || !toolBar_) return 0;
    uint32_t id = ToolbarCommandId(i, subId);
    if (flags & 0x10000) {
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
  return gui_.Call([&] { return host_ && host_->StartTimer(client, value, milliseconds) ? zx::S_OK : zx::E_FAIL; },
                   zx::E_FAIL);
}

zx::HResult DevicePage::StopTimer(void* client, int32_t value) {
  if (!client) return zx::E_FAIL;
  return gui_.Call([&] { return host_ && host_->StopTimer(client, value) ? zx::S_OK : zx::E_FAIL; }, zx::E_FAIL);
}

int32_t DevicePage::ForwardToPlugIns(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) {
  return gui_.Call([&]() -> int32_t {
    for (int32_t p = 0; p < set_.plugInCount(); ++p) {
      zx::PlugIn* plugIn = set_.plugIn(p);
      // Plug-in p is the component after the card manager and the filters.
      GuardedAt(guard::ExtCall::kOnHostEvent, 1 + set_.filterCount() + p, [&] { plugIn->OnHostEvent(a, b, c, d, e); });
    }
    return 0;
  });
}

// --- PageView ---------------------------------------------------------------------------

int32_t DevicePage::ShowViewOf(const TreeItemEntry& entry) {
  auto* owner = static_cast<zx::Component*>(entry.owner);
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
  // A view that throws lets the selection go: the page must stay usable.
  int32_t mayLeave = 1;
  if (!Guarded(guard::ExtCall::kHideView, set_.ModuleOfInterface(owner), [&] { mayLeave = owner->HideView(); }))
    mayLeave = 1;
  return mayLeave;
}

int32_t DevicePage::Show(int32_t show) {
  if (!treeView_ || !toolBar_ || !host_) return 1;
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
  return 1;
}

void DevicePage::ApplyAll() {
  for (int32_t i = 0; i < set_.componentCount(); ++i)
    GuardedAt(guard::ExtCall::kApplySettings, i, [&] { set_.component(i)->ApplySettings(); });
}

void DevicePage::RunAllReverse() {
  for (int32_t i = set_.componentCount() - 1; i >= 0; --i)
    GuardedAt(guard::ExtCall::kRun, i, [&] { set_.component(i)->Run(); });
}

void DevicePage::HaltOnWorker() {
  busy_ = 1;
  HaltResult r = RunHaltOnWorker([this] {
    for (int32_t i = 0; i < set_.componentCount(); ++i)
      GuardedAt(guard::ExtCall::kHalt, i, [&] { set_.component(i)->Halt(); });
  });
  if (r.ran == HaltRan::kOnCallingThread) Note("No worker thread could be started; the halt ran on the main thread");
  busy_ = 0;
}

int32_t DevicePage::Capture(int32_t mode) {
  if (busy_) return 0;
  // Any other mode keeps the state and runs its sequence again.
  if (mode == 1) {
    if (capturing_ == 1) return 1;
    capturing_ = 1;
  } else if (mode == 2) {
    if (capturing_ == 0) return 1;
    capturing_ = 0;
  }
  int32_t n = set_.componentCount();
  if (capturing_ == 1) {
    ApplyAll();
    for (int32_t i = n - 1; i >= 0; --i) GuardedAt(guard::ExtCall::kPrepare, i, [&] { set_.component(i)->Prepare(); });
    RunAllReverse();
  } else {
    HaltOnWorker();
    for (int32_t i = 0; i < n; ++i) GuardedAt(guard::ExtCall::kUnprepare, i, [&] { set_.component(i)->Unprepare(); });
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

int32_t DevicePage::RunTest() {
  for (int32_t i = 0; i < set_.componentCount(); ++i)
    GuardedAt(guard::ExtCall::kRunTest, i, [&] { set_.component(i)->RunTest(); });
  return 1;
}

int32_t DevicePage::RestoreDefaults() {
  for (int32_t i = 0; i < set_.componentCount(); ++i)
    GuardedAt(guard::ExtCall::kRestoreDefaults, i, [&] { set_.component(i)->RestoreDefaults(); });
  return 1;
}

int32_t DevicePage::OnToolbarCommand(uint32_t commandId) {
  if (!toolBar_ || toolBar_->IndexOfCommand(commandId) < 0) return 0;
  quintptr data = toolBar_->Data(commandId);
  int32_t i = CommandComponentIndex(commandId);
  if (i >= set_.componentCount() || data != reinterpret_cast<quintptr>(set_.component(i))) return 0;
  int32_t state = toolBar_->IsPressed(commandId) ? 1 : 0;
  int32_t opposite = state ? 0 : 1;
  zx::HResult hr = zx::E_FAIL;
  if (!GuardedAt(guard::ExtCall::kOnCommand, i, [&] { hr = set_.component(i)->OnCommand(CommandSubId(commandId), &state); }))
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

void DevicePage::TreeSelChanging(const ui::TreeSelChanging& notification, int32_t* result) {
  OnTreeSelChanging(&notification, result);
}

int32_t DevicePage::AttachViews(int32_t attach) {
  ui::SplitterPanel* panel = viewWindow_;
  // Without the view window there is nowhere to put views.
  if (!panel) return 1;
  QRect area;
  panel->GetViewArea(&area);
  for (int32_t i = 0; i < set_.componentCount(); ++i) {
    zx::RefPtr<zx::ViewProvider> provider;
    if (!CallExtension(set_.module(i), guard::ExtCall::kQueryInterface, [&] {
          provider = zx::QueryAs<zx::ViewProvider>(set_.component(i), zx::IID_ViewProvider);
        })) {
      (void)provider.Detach();
      NoteThrow(guard::ExtCall::kQueryInterface, NameOf(i));
      continue;
    }
    if (!provider) continue;
    int32_t n = 0;
    GuardedAt(guard::ExtCall::kGetViewCount, i, [&] { n = provider->GetViewCount(); });
    n = n < 0 ? 0 : n > kMaxViewsPerComponent ? kMaxViewsPerComponent : n;
    for (int32_t v = 0; v < n; ++v) {
      if (attach) {
        zx::ViewInfo info{};
        GuardedAt(guard::ExtCall::kGetViewInfo, i, [&] { provider->GetViewInfo(v, &info); });
        info.caption[sizeof info.caption - 1] = '\0';
        panel->AddViewTab(info.caption, provider.Get(), v);
        GuardedAt(guard::ExtCall::kCreateView, i, [&] { provider->CreateView(v, panel->Handle(), ui::ToRect(area)); });
      } else {
        GuardedAt(guard::ExtCall::kDestroyView, i, [&] { provider->DestroyView(v); });
        panel->RemoveViewTab(provider.Get(), v);
      }
    }
    GuardedAt(guard::ExtCall::kRelease, i, [&] { provider.Reset(); });
  }
  return 1;
}

const zx::ExtensionModule* DevicePage::FindComponentModule(void* key) { return set_.FindModule(key); }

}  // namespace zantrix::devicepage
