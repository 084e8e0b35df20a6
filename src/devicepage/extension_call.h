// Calls into extensions: whether the calling thread is inside one (a Release of a page's host
// services made from one is an extension's, never the page owner's), and making one.
#pragma once

#include "guard/call_record.h"

namespace zantrix::devicepage {

// Marks the calling thread as inside a call into an extension for as long as it lives.
class InExtensionCall {
 public:
  InExtensionCall() noexcept { ++depth_; }
  ~InExtensionCall() { --depth_; }
  InExtensionCall(const InExtensionCall&) = delete;
  InExtensionCall& operator=(const InExtensionCall&) = delete;

  // How many such calls the calling thread is inside of.
  static int Depth() noexcept { return depth_; }

 private:
  static thread_local int depth_;
};

// Runs f as one call into module: recorded for the crash guard and marked as above. False
// when it threw: an exception never crosses back into the host.
template <typename F>
bool CallExtension(const void* module, guard::ExtCall what, F&& f) noexcept {
  try {
    InExtensionCall inside;
    guard::CallScope scope(module, what);
    f();
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace zantrix::devicepage
