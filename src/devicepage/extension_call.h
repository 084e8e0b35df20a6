// Whether the calling thread is inside a call into an extension: a Release of a page's host
// services made from one is an extension's, never the page owner's.
#pragma once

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

}  // namespace zantrix::devicepage
