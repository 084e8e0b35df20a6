// Calls into extensions: which module the calling thread is inside of, if any (a host service
// called from one names it), and making one.
#pragma once

#include "extensions/extension_registry.h"
#include "guard/call_record.h"

namespace zantrix::devicepage {

// Marks the calling thread as inside a call into module (null: not known) for as long as it
// lives.
class InExtensionCall {
 public:
  explicit InExtensionCall(const void* module = nullptr) noexcept : outer_(module_) { module_ = module; }
  ~InExtensionCall() { module_ = outer_; }
  // The call goes on in another module (one forward calling a row of filters).
  void Switch(const void* module) noexcept { module_ = module; }

  InExtensionCall(const InExtensionCall&) = delete;
  InExtensionCall& operator=(const InExtensionCall&) = delete;

  // The module of the innermost one: whose code asks when a host service is called from it.
  // Null outside any call, or when that call's module is not known.
  static const void* Module() noexcept { return module_; }

 private:
  static thread_local const void* module_;
  const void* outer_;
};

// Runs f as one call into the module whose registry record is module (null, or a record of
// no registry's: not known): recorded for the crash guard and marked as above. False when it
// threw: an exception never crosses back into the host.
template <typename F>
bool CallExtension(const zx::ExtensionModule* module, guard::ExtCall what, F&& f) noexcept {
  try {
    InExtensionCall inside(module);
    guard::CallScope scope(extensions::ExtensionRegistry::ModuleIdOf(module), what);
    f();
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace zantrix::devicepage
