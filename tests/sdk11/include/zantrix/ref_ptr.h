// C++ only. Holds one reference on an interface pointer and releases it exactly once.
//
//   auto p = RefPtr<Component>::Adopt(raw);  // takes over the reference raw already carries
//   auto q = RefPtr<Component>::Share(raw);  // adds a reference of its own
#pragma once

#ifdef __cplusplus

#include <utility>

#include "zantrix/unknown.h"

namespace zx {

template <typename T>
class RefPtr {
 public:
  RefPtr() = default;
  RefPtr(const RefPtr& other) : ptr_(other.ptr_) {
    if (ptr_) ptr_->AddRef();
  }
  RefPtr(RefPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  RefPtr& operator=(RefPtr other) noexcept {
    std::swap(ptr_, other.ptr_);
    return *this;
  }
  ~RefPtr() { Reset(); }

  static RefPtr Adopt(T* ptr) {
    RefPtr r;
    r.ptr_ = ptr;
    return r;
  }
  static RefPtr Share(T* ptr) {
    if (ptr) ptr->AddRef();
    return Adopt(ptr);
  }

  // Releases the held reference, if any.
  void Reset() {
    if (T* p = std::exchange(ptr_, nullptr)) p->Release();
  }
  // Hands the reference to the caller.
  [[nodiscard]] T* Detach() { return std::exchange(ptr_, nullptr); }

  // For out parameters such as CreateInstance(iid, p.Receive()): releases what was held.
  void** Receive() {
    Reset();
    return reinterpret_cast<void**>(&ptr_);
  }
  T** ReceiveTyped() {
    Reset();
    return &ptr_;
  }

  T* Get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }

 private:
  T* ptr_ = nullptr;
};

// QueryInterface into a typed holder; empty when the object does not offer iid.
template <typename T>
RefPtr<T> QueryAs(Unknown* from, const Guid& iid) {
  RefPtr<T> out;
  if (from && from->QueryInterface(&iid, out.Receive()) != S_OK) out.Reset();
  return out;
}

}  // namespace zx
#endif
