#include "devicepage/page_services.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "devicepage/device_page.h"
#include "logging/log_state.h"
#include "logging/logger.h"
#include "ui/toolbar.h"

namespace zantrix::devicepage {

namespace {

// The calls into a PageServices the calling thread is inside, innermost first.
struct Inside {
  const void* caller;
  const Inside* outer;
};
thread_local const Inside* t_inside = nullptr;

std::atomic<int> live{0};

std::atomic<bool> programEnding{false};
void ProgramEnds() { programEnding.store(true); }

}  // namespace

PageServices* PageServices::Make(DevicePage* page) {
  static const bool watched = [] {
    // The log's state is made first, so that this handler runs before it is destroyed.
    (void)logging::TheLogState();
    return std::atexit(ProgramEnds) == 0;
  }();
  (void)watched;
  return new PageServices(page);
}

PageServices::PageServices(DevicePage* page) : page_(page) { live.fetch_add(1, std::memory_order_relaxed); }

PageServices::~PageServices() { live.fetch_sub(1, std::memory_order_relaxed); }

int PageServices::Live() { return live.load(std::memory_order_relaxed); }

bool PageServices::ProgramEnding() { return programEnding.load(); }

const void* PageServices::Caller() { return t_inside ? t_inside->caller : nullptr; }

template <typename R, typename F>
R PageServices::Pass(const void* caller, const char* what, R refused, F&& f) {
  struct Scope {
    Inside inside;
    std::atomic<int>& inFlight;
    Scope(const void* c, std::atomic<int>& n) : inside{c, t_inside}, inFlight(n) {
      t_inside = &inside;
      inFlight.fetch_add(1);
    }
    ~Scope() {
      inFlight.fetch_sub(1);
      t_inside = inside.outer;
    }
  } scope(caller, inFlight_);
  // The count goes up before the page is read, and Detach clears the page before it reads
  // the count: either this call sees no page, or Detach waits for it.
  DevicePage* page = page_.load();
  if (page) return f(*page);
  if (what) NoteRefused(caller, what);
  return refused;
}

void PageServices::NoteRefused(const void* caller, const char* what) {
  if (ProgramEnding()) return;
  const auto at = reinterpret_cast<uintptr_t>(caller);
  std::lock_guard<std::mutex> lock(modulesMutex_);
  for (Module& m : modules_) {
    for (const platform::ImageRange& r : m.code) {
      if (!r.executable || at < r.start || at >= r.end) continue;
      if (m.named) return;
      m.named = true;
      const std::string line = m.name + ": called " + what + " after its page had ended; refused";
      logging::WriteProgramLine(zx::kLogWarning, line.c_str(), logging::TheLogState(), platform::DefaultClock(),
                                m.name.c_str());
      return;
    }
  }
}

void PageServices::Detach(std::vector<Module> modules) {
  {
    std::lock_guard<std::mutex> lock(modulesMutex_);
    modules_ = std::move(modules);
  }
  page_.store(nullptr);
  while (inFlight_.load() > 0) std::this_thread::yield();
  // The last line that touches this object: an extension's last Release may free it from now on.
  if (refs_.fetch_sub(kPageReference, std::memory_order_acq_rel) == kPageReference) delete this;
}

// Each slot takes its caller's address here: the slot is reached through the table from the
// extension's code, so the return address lies in that code.
#define ZX_CALLER __builtin_return_address(0)

zx::HResult PageServices::QueryInterface(const zx::Guid* iid, void** out) {
  if (!iid || !out) return zx::E_NOINTERFACE;
  if (*iid != zx::IID_Unknown && *iid != zx::IID_HostServices) return zx::E_NOINTERFACE;
  *out = static_cast<zx::HostServices*>(this);
  AddRef();
  return zx::S_OK;
}

uint32_t PageServices::AddRef() { return Count(refs_.fetch_add(1, std::memory_order_relaxed) + 1); }

uint32_t PageServices::Release() {
  // While the page holds its reference, a Release that would take it gives back one its
  // caller never had (from any thread, inside a call or outside one, before or during the
  // page's end): it is refused, so that the object never goes under the page. Once the page
  // has given its reference back, the extensions' last one frees the object.
  uint32_t current = refs_.load(std::memory_order_relaxed);
  do {
    if ((current & ~kPageReference) == 0) {
      Pass(ZX_CALLER, nullptr, false, [](DevicePage& p) {
        p.NoteExtraRelease();
        return true;
      });
      return Count(current);
    }
  } while (!refs_.compare_exchange_weak(current, current - 1, std::memory_order_acq_rel, std::memory_order_relaxed));
  if (current == 1) delete this;
  return Count(current - 1);
}

int32_t PageServices::Reserved3() { return 0; }
int32_t PageServices::Reserved7() { return 0; }
int32_t PageServices::Reserved8() { return 0; }
int32_t PageServices::Reserved18() { return 0; }
int32_t PageServices::Reserved19() { return 0; }

int32_t PageServices::ForwardToFilters(int32_t ignored, const int32_t* perMedia, int32_t arg) {
  return Pass(ZX_CALLER, "ForwardToFilters", 0,
              [&](DevicePage& p) { return p.ForwardToFilters(ignored, perMedia, arg); });
}
int32_t PageServices::ForwardMediaEvent(int32_t mediaIndex, int32_t a, int32_t b, int32_t c) {
  return Pass(ZX_CALLER, "ForwardMediaEvent", 0,
              [&](DevicePage& p) { return p.ForwardMediaEvent(mediaIndex, a, b, c); });
}
int32_t PageServices::ForwardMediaEvent2(int32_t mediaIndex, int32_t a, int32_t b, int32_t c) {
  return Pass(ZX_CALLER, "ForwardMediaEvent2", 0,
              [&](DevicePage& p) { return p.ForwardMediaEvent2(mediaIndex, a, b, c); });
}
int32_t PageServices::AddTreeItem(void* owner, int32_t image, const char* text, int32_t key1, int32_t key2,
                                  int32_t key3) {
  return Pass(ZX_CALLER, "AddTreeItem", 0,
              [&](DevicePage& p) { return p.AddTreeItem(owner, image, text, key1, key2, key3); });
}
int32_t PageServices::AddTreeItemFormat(void* owner, int32_t image, int32_t key1, int32_t key2, int32_t key3,
                                        const char* format, ...) {
  // Formatted on the caller's thread, where the arguments are; longer texts are cut.
  char text[128] = {};
  if (format) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
  }
  return Pass(ZX_CALLER, "AddTreeItemFormat", 0,
              [&](DevicePage& p) { return p.AddTreeItem(owner, image, text, key1, key2, key3); });
}
int32_t PageServices::SelectTreeItem(void* owner, int32_t select, int32_t key1, int32_t key2, int32_t key3) {
  return Pass(ZX_CALLER, "SelectTreeItem", 0,
              [&](DevicePage& p) { return p.SelectTreeItem(owner, select, key1, key2, key3); });
}
int32_t PageServices::EnterTreeItem(void* owner, int32_t key1, int32_t key2, int32_t key3) {
  return Pass(ZX_CALLER, "EnterTreeItem", 0, [&](DevicePage& p) { return p.EnterTreeItem(owner, key1, key2, key3); });
}
int32_t PageServices::DeleteTreeItem(void* owner, int32_t key1, int32_t key2, int32_t key3) {
  return Pass(ZX_CALLER, "DeleteTreeItem", 0, [&](DevicePage& p) { return p.DeleteTreeItem(owner, key1, key2, key3); });
}
int32_t PageServices::DeleteOwnerItems(void* owner) {
  return Pass(ZX_CALLER, "DeleteOwnerItems", 0, [&](DevicePage& p) { return p.DeleteOwnerItems(owner); });
}
int32_t PageServices::MoveInsertionPoint(int32_t up) {
  return Pass(ZX_CALLER, "MoveInsertionPoint", 0, [&](DevicePage& p) { return p.MoveInsertionPoint(up); });
}
int32_t PageServices::ManageWindow(void* provider, int32_t key, int32_t operation, int32_t arg) {
  return Pass(ZX_CALLER, "ManageWindow", 0,
              [&](DevicePage& p) { return p.ManageWindow(provider, key, operation, arg); });
}
int32_t PageServices::ToolbarButton(zx::Component* component, int32_t flags, int32_t image, const char* text,
                                    int32_t checkStyle, int32_t pressed) {
  return Pass(ZX_CALLER, "ToolbarButton", 0,
              [&](DevicePage& p) { return p.ToolbarButton(component, flags, image, text, checkStyle, pressed); });
}
zx::HResult PageServices::StartTimer(void* client, int32_t value, int32_t milliseconds) {
  return Pass(ZX_CALLER, "StartTimer", zx::E_FAIL,
              [&](DevicePage& p) { return p.StartTimer(client, value, milliseconds); });
}
zx::HResult PageServices::StopTimer(void* client, int32_t value) {
  return Pass(ZX_CALLER, "StopTimer", zx::E_FAIL, [&](DevicePage& p) { return p.StopTimer(client, value); });
}
int32_t PageServices::ForwardToPlugIns(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) {
  return Pass(ZX_CALLER, "ForwardToPlugIns", 0, [&](DevicePage& p) { return p.ForwardToPlugIns(a, b, c, d, e); });
}

#undef ZX_CALLER

}  // namespace zantrix::devicepage
