// What the media tests share: modules loaded from the build as the host loads them, and a
// page's services that only keep what they are asked for.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <mutex>
#include <string>
#include <vector>

#include "platform/module_loader.h"
#include "zantrix/zantrix.h"

namespace zantrix::media_test {

// Owns one loaded library and unloads it at the end of its scope. Objects created from it run the
// library's code, so they must be released first: declare them after their Module.
class Module {
 public:
  explicit Module(const std::string& path) : handle_(platform::LoadModule(path.c_str())) {}
  ~Module() {
    if (handle_) platform::UnloadModule(handle_);
  }
  // A copy would unload the same handle a second time.
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  bool ok() const { return handle_ != nullptr; }
  template <typename Fn>
  Fn Export(const char* name) const {
    // The cast is unchecked: Fn must match the export's real signature and calling convention. New
    // and Takes test the result for null before they call it.
    return reinterpret_cast<Fn>(platform::FindExport(handle_, name));
  }
  template <typename T>
  T* New(const zx::Guid& iid) const {
    using Create = zx::HResult(ZX_CALL*)(const zx::Guid*, void**);
    void* out = nullptr;
    auto create = Export<Create>("CreateInstance");
    // The object travels as void*, so nothing checks that T is the interface iid names. C and C++
    // views both work this way. The caller owns the one reference returned.
    if (!create || create(&iid, &out) != zx::S_OK) return nullptr;
    return static_cast<T*>(out);
  }
  // GetInputMediaInfos as the host asks it: whether format is among the answers for type.
  bool Takes(int32_t type, int32_t format) const {
    using Infos = int32_t(ZX_CALL*)(int32_t, int32_t*, int32_t*, int32_t);
    auto infos = Export<Infos>("GetInputMediaInfos");
    int32_t count = 0, values[zx::kMaxInputMediaInfos] = {};
    if (!infos || !infos(type, &count, values, 0)) return false;
    // Bounded by the array as well as by count, because count is whatever the module wrote.
    for (int32_t i = 0; i < count && i < zx::kMaxInputMediaInfos; ++i)
      if (values[i] == format) return true;
    return false;
  }

 private:
  platform::ModuleHandle handle_;
};

// Holds the one reference a test got from CreateInstance.
template <typename T>
struct Held {
  // One Held per reference: a copy would release the same reference again.
  T* ptr = nullptr;
  ~Held() {
    if (ptr) ptr->Release();
  }
  T* operator->() const { return ptr; }
  // Reads the same address as a Component without a query, so no reference is added and the result
  // must not be released.
  zx::Component* component() const { return reinterpret_cast<zx::Component*>(ptr); }
};

// Every service answers as a page with nothing to show would; buttons are kept.
class QuietHost final : public zx::HostServices {
 public:
  zx::HResult ZX_CALL QueryInterface(const zx::Guid*, void** out) override {
    *out = nullptr;
    return zx::E_NOINTERFACE;
  }
  // The counts are fixed because the test owns the host, usually on its stack. Release never
  // destroys it, so it must outlive every component initialised with it.
  uint32_t ZX_CALL AddRef() override { return 2; }
  uint32_t ZX_CALL Release() override { return 1; }
  int32_t ZX_CALL Reserved3() override { return 0; }
  int32_t ZX_CALL ForwardToFilters(int32_t, const int32_t*, int32_t) override { return 1; }
  int32_t ZX_CALL ForwardMediaEvent(int32_t, int32_t, int32_t, int32_t) override { return 1; }
  int32_t ZX_CALL ForwardMediaEvent2(int32_t, int32_t, int32_t, int32_t) override { return 0; }
  int32_t ZX_CALL Reserved7() override { return 0; }
  int32_t ZX_CALL Reserved8() override { return 0; }
  int32_t ZX_CALL AddTreeItem(void*, int32_t, const char*, int32_t, int32_t, int32_t) override { return 1; }
  int32_t ZX_CDECL AddTreeItemFormat(void*, int32_t, int32_t, int32_t, int32_t, const char*, ...) override { return 1; }
  int32_t ZX_CALL SelectTreeItem(void*, int32_t, int32_t, int32_t, int32_t) override { return 0; }
  int32_t ZX_CALL EnterTreeItem(void*, int32_t, int32_t, int32_t) override { return 0; }
  int32_t ZX_CALL DeleteTreeItem(void*, int32_t, int32_t, int32_t) override { return 0; }
  int32_t ZX_CALL DeleteOwnerItems(void*) override { return 1; }
  int32_t ZX_CALL MoveInsertionPoint(int32_t) override { return 0; }
  int32_t ZX_CALL ManageWindow(void*, int32_t, int32_t, int32_t) override { return 0; }
  int32_t ZX_CALL ToolbarButton(zx::Component*, int32_t flags, int32_t, const char* text, int32_t,
                                int32_t pressed) override {
    // Guards calls from different threads against each other. A test that reads buttons takes the
    // lock too or stops the components first.
    std::lock_guard<std::mutex> hold(lock);
    // A null text is kept as its numbers: flags 2 and pressed 1 give "flags 2 pressed 1".
    buttons.push_back(text ? std::string(text)
                           : "flags " + std::to_string(flags) + " pressed " + std::to_string(pressed));
    return 0;
  }
  int32_t ZX_CALL Reserved18() override { return 0; }
  int32_t ZX_CALL Reserved19() override { return 0; }
  // Timers are refused, so no test may wait for a tick from this host.
  zx::HResult ZX_CALL StartTimer(void*, int32_t, int32_t) override { return zx::E_FAIL; }
  zx::HResult ZX_CALL StopTimer(void*, int32_t) override { return zx::E_FAIL; }
  int32_t ZX_CALL ForwardToPlugIns(int32_t, int32_t, int32_t, int32_t, int32_t) override { return 0; }

  std::mutex lock;
  // One entry for each ToolbarButton call, in call order, so a button updated twice appears twice.
  std::vector<std::string> buttons;
};

// Runs the GUI thread's events until done() or ms have passed; true if done.
template <typename Done>
bool PumpUntil(Done done, int ms = 10000) {
  // A monotonic clock, unaffected by changes to the system time. Each round of events is limited
  // to 5 ms so that done() and the time limit are looked at often.
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  // Asked once more, so a condition met in the last round still counts as success. done() must
  // therefore bear repeated calls.
  return done();
}

// "Filters" and "Recorder" give Filters/Recorder.dll below ZX_BIN_DIR.
inline std::string BinModule(const char* folder, const char* name) {
  return std::string(ZX_BIN_DIR) + "/" + folder + "/" + name + ".dll";
}
// Fixtures lie directly in their directory, without a folder level.
inline std::string FixtureModule(const char* name) { return std::string(ZX_FIXTURE_DIR) + "/" + name + ".dll"; }

}  // namespace zantrix::media_test
