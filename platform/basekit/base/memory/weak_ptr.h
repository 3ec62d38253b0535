// Pointers that turn null when their object goes or calls InvalidateWeakPtrs(). A task bound to
// a weak pointer does nothing once the pointer is null, so an object can post work to itself
// and die without waiting for that work.
//
// Weak pointers may be handed to other threads, but they must be read, and invalidated, on the
// one thread the object lives on; reading one elsewhere says nothing about whether the object
// still exists a moment later.
//
//   class Controller {
//    public:
//     Controller() : weak_factory_(this) {}
//     void Later() { loop->PostTask(FROM_HERE, base::Bind(&Controller::Run,
//                                                         weak_factory_.GetWeakPtr())); }
//    private:
//     base::WeakPtrFactory<Controller> weak_factory_;  // Last member: invalidated first.
//   };
#ifndef BASE_MEMORY_WEAK_PTR_H_
#define BASE_MEMORY_WEAK_PTR_H_

#include <atomic>

#include "base/memory/ref_counted.h"
#include "base/threading/thread_checker.h"

namespace base {

template <typename T>
class SupportsWeakPtr;
template <typename T>
class WeakPtrFactory;

namespace internal {

// The validity of one generation of weak pointers; shared by the pointers and their owner.
class WeakReference {
 public:
  class Flag : public RefCountedThreadSafe<Flag> {
   public:
    Flag();
    void Invalidate();
    bool IsValid() const;

   private:
    friend class RefCountedThreadSafe<Flag>;
    ~Flag();

    ThreadChecker thread_checker_;
    std::atomic<bool> is_valid_{true};
  };

  WeakReference();
  explicit WeakReference(const Flag* flag);
  ~WeakReference();

  bool is_valid() const;

 private:
  scoped_refptr<const Flag> flag_;
};

class WeakReferenceOwner {
 public:
  WeakReferenceOwner();
  ~WeakReferenceOwner();

  WeakReference GetRef() const;
  bool HasRefs() const;
  void Invalidate();

 private:
  mutable scoped_refptr<WeakReference::Flag> flag_;
};

}  // namespace internal

template <typename T>
class WeakPtr {
 public:
  WeakPtr() = default;
  WeakPtr(std::nullptr_t) {}
  // A pointer to a derived class converts to one to its base.
  template <typename U>
  WeakPtr(const WeakPtr<U>& other) : ref_(other.ref_), ptr_(other.ptr_) {}

  T* get() const { return ref_.is_valid() ? ptr_ : nullptr; }
  T& operator*() const { return *get(); }
  T* operator->() const { return get(); }
  explicit operator bool() const { return get() != nullptr; }

  void reset() {
    ref_ = internal::WeakReference();
    ptr_ = nullptr;
  }

 private:
  template <typename U>
  friend class WeakPtr;
  friend class SupportsWeakPtr<T>;
  friend class WeakPtrFactory<T>;

  WeakPtr(const internal::WeakReference& ref, T* ptr) : ref_(ref), ptr_(ptr) {}

  internal::WeakReference ref_;
  T* ptr_ = nullptr;
};

template <class T>
class WeakPtrFactory {
 public:
  explicit WeakPtrFactory(T* ptr) : ptr_(ptr) {}
  WeakPtrFactory(const WeakPtrFactory&) = delete;
  WeakPtrFactory& operator=(const WeakPtrFactory&) = delete;
  // Invalidates every pointer handed out.
  ~WeakPtrFactory() = default;

  WeakPtr<T> GetWeakPtr() { return WeakPtr<T>(owner_.GetRef(), ptr_); }
  void InvalidateWeakPtrs() { owner_.Invalidate(); }
  bool HasWeakPtrs() const { return owner_.HasRefs(); }

 private:
  internal::WeakReferenceOwner owner_;
  T* ptr_;
};

// A base for classes that hand out weak pointers to themselves.
template <class T>
class SupportsWeakPtr {
 public:
  SupportsWeakPtr() = default;
  SupportsWeakPtr(const SupportsWeakPtr&) = delete;
  SupportsWeakPtr& operator=(const SupportsWeakPtr&) = delete;

  WeakPtr<T> AsWeakPtr() { return WeakPtr<T>(owner_.GetRef(), static_cast<T*>(this)); }

 protected:
  ~SupportsWeakPtr() = default;
  void InvalidateWeakPtrs() { owner_.Invalidate(); }

 private:
  internal::WeakReferenceOwner owner_;
};

}  // namespace base

#endif  // BASE_MEMORY_WEAK_PTR_H_
