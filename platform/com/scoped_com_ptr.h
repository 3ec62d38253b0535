// Holds one reference to a COM interface and releases it when it goes.
//
//   com::ScopedComPtr<IPin> pin;
//   if (SUCCEEDED(enumerator->Next(1, pin.Receive(), nullptr))) ...
//   com::ScopedComPtr<IKsPropertySet> properties;
//   if (SUCCEEDED(properties.QueryFrom(pin.get()))) ...
#ifndef PLATFORM_COM_SCOPED_COM_PTR_H_
#define PLATFORM_COM_SCOPED_COM_PTR_H_

#include <utility>

#include "platform/com/unknown.h"

namespace com {

template <class T>
class ScopedComPtr {
 public:
  ScopedComPtr() = default;
  // Takes a reference of its own.
  explicit ScopedComPtr(T* object) : ptr_(object) {
    if (ptr_) ptr_->AddRef();
  }
  ScopedComPtr(const ScopedComPtr& other) : ScopedComPtr(other.ptr_) {}
  ScopedComPtr(ScopedComPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  ~ScopedComPtr() { Release(); }

  ScopedComPtr& operator=(const ScopedComPtr& other) {
    if (this != &other) {
      if (other.ptr_) other.ptr_->AddRef();
      Release();
      ptr_ = other.ptr_;
    }
    return *this;
  }
  ScopedComPtr& operator=(ScopedComPtr&& other) noexcept {
    if (this != &other) {
      Release();
      ptr_ = std::exchange(other.ptr_, nullptr);
    }
    return *this;
  }

  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }

  // Drops the reference held, if any.
  void Release() {
    if (T* old = std::exchange(ptr_, nullptr)) old->Release();
  }
  // Hands the reference to the caller.
  T* Detach() { return std::exchange(ptr_, nullptr); }
  // Takes over a reference the caller already holds (no AddRef).
  void Attach(T* object) {
    Release();
    ptr_ = object;
  }
  // Holds a new reference to `object`.
  void Reset(T* object) { *this = ScopedComPtr(object); }

  // The slot for a call that stores a new reference; what was held is released first.
  T** Receive() {
    Release();
    return &ptr_;
  }
  void** ReceiveVoid() { return reinterpret_cast<void**>(Receive()); }

  // Queries `object` for T; on failure nothing is held.
  HRESULT QueryFrom(IUnknown* object) {
    if (!object) {
      Release();
      return E_POINTER;
    }
    return object->QueryInterface(IidOf<T>(), ReceiveVoid());
  }

 private:
  T* ptr_ = nullptr;
};

}  // namespace com

#endif  // PLATFORM_COM_SCOPED_COM_PTR_H_
