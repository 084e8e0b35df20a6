// What the media tests share: modules loaded from the build as the host loads them, and the
// GUI thread's events run until something has happened.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <string>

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
