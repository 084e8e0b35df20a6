// The HostServices object the extensions of one page are handed. It is an object of its own,
// counted by its own references: the page holds one from its start to its end, and every
// extension that keeps the pointer holds one of its own. It hands every call on to its page
// while the page lives; once the page has ended it refuses every call and names a late caller
// once, until its last Release frees it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/module_loader.h"
#include "zantrix/host_services.h"

namespace zantrix::devicepage {

class DevicePage;

class PageServices final : public zx::HostServices {
 public:
  // A new one for page, with one reference: the page's, which Detach gives back.
  static PageServices* Make(DevicePage* page);

  // A module of the page, for naming one whose code calls once the page is gone.
  struct Module {
    std::string name;
    std::vector<platform::ImageRange> code;
    bool named = false;  // its late call is in the log already
  };
  // GUI thread, the page's end: no call reaches the page from now on. Waits for the calls
  // other threads are making into it (the page refuses them at once by then), then gives back
  // the page's reference; the page must not touch this object after the call. A call that
  // comes later from the code of one of modules names it once in the log file.
  void Detach(std::vector<Module> modules);

  // The references on it now, the page's included.
  uint32_t references() const { return Count(refs_.load(std::memory_order_acquire)); }
  // How many exist in the process.
  static int Live();

  // True once the process has begun to exit: nothing is written for a late call then, as
  // the log may be going.
  static bool ProgramEnding();

  // The address in the extension's code that called the service the calling thread is in;
  // null outside one. Names the extension whose call a page refuses while it ends.
  static const void* Caller();

  // Unknown: its own reference count, the page's reference included. A Release that would
  // give back the page's reference is refused (noted in the page's log while it lives).
  zx::HResult ZX_CALL QueryInterface(const zx::Guid* iid, void** out) override;
  uint32_t ZX_CALL AddRef() override;
  uint32_t ZX_CALL Release() override;

  int32_t ZX_CALL Reserved3() override;
  int32_t ZX_CALL ForwardToFilters(int32_t ignored, const int32_t* perMedia, int32_t arg) override;
  int32_t ZX_CALL ForwardMediaEvent(int32_t mediaIndex, int32_t a, int32_t b, int32_t c) override;
  int32_t ZX_CALL ForwardMediaEvent2(int32_t mediaIndex, int32_t a, int32_t b, int32_t c) override;
  int32_t ZX_CALL Reserved7() override;
  int32_t ZX_CALL Reserved8() override;
  int32_t ZX_CALL AddTreeItem(void* owner, int32_t image, const char* text, int32_t key1, int32_t key2,
                              int32_t key3) override;
  int32_t ZX_CDECL AddTreeItemFormat(void* owner, int32_t image, int32_t key1, int32_t key2, int32_t key3,
                                     const char* format, ...) override;
  int32_t ZX_CALL SelectTreeItem(void* owner, int32_t select, int32_t key1, int32_t key2, int32_t key3) override;
  int32_t ZX_CALL EnterTreeItem(void* owner, int32_t key1, int32_t key2, int32_t key3) override;
  int32_t ZX_CALL DeleteTreeItem(void* owner, int32_t key1, int32_t key2, int32_t key3) override;
  int32_t ZX_CALL DeleteOwnerItems(void* owner) override;
  int32_t ZX_CALL MoveInsertionPoint(int32_t up) override;
  int32_t ZX_CALL ManageWindow(void* provider, int32_t key, int32_t operation, int32_t arg) override;
  int32_t ZX_CALL ToolbarButton(zx::Component* component, int32_t flags, int32_t image, const char* text,
                                int32_t checkStyle, int32_t pressed) override;
  int32_t ZX_CALL Reserved18() override;
  int32_t ZX_CALL Reserved19() override;
  zx::HResult ZX_CALL StartTimer(void* client, int32_t value, int32_t milliseconds) override;
  zx::HResult ZX_CALL StopTimer(void* client, int32_t value) override;
  int32_t ZX_CALL ForwardToPlugIns(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) override;

 private:
  explicit PageServices(DevicePage* page);
  ~PageServices();

  // The page's reference, kept apart from the extensions' in the same word so that giving it
  // back and an extension's Release can never both take the last one.
  static constexpr uint32_t kPageReference = 1u << 31;
  static uint32_t Count(uint32_t refs) { return (refs & ~kPageReference) + (refs & kPageReference ? 1 : 0); }

  // Runs f(page) as the call named what from the extension code at caller; refused once the
  // page is gone.
  template <typename R, typename F>
  R Pass(const void* caller, const char* what, R refused, F&& f);
  void NoteRefused(const void* caller, const char* what);

  std::atomic<uint32_t> refs_{kPageReference};
  std::atomic<DevicePage*> page_;
  std::atomic<int> inFlight_{0};  // calls inside Pass, on every thread
  std::mutex modulesMutex_;
  std::vector<Module> modules_;  // from Detach on
};

}  // namespace zantrix::devicepage
