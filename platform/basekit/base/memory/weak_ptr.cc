#include "base/memory/weak_ptr.h"

#include "base/logging.h"

namespace base::internal {

// A flag is made on one thread and may be first used on another (the object is handed over
// before anyone reads its pointers), so it binds on first use.
WeakReference::Flag::Flag() { thread_checker_.DetachFromThread(); }

WeakReference::Flag::~Flag() = default;

void WeakReference::Flag::Invalidate() {
  DCHECK(thread_checker_.CalledOnValidThread()) << "WeakPtrs must be invalidated on the thread "
                                                   "that uses them";
  is_valid_.store(false, std::memory_order_release);
}

bool WeakReference::Flag::IsValid() const {
  DCHECK(thread_checker_.CalledOnValidThread()) << "WeakPtrs must be read on the thread that "
                                                   "uses them";
  return is_valid_.load(std::memory_order_acquire);
}

WeakReference::WeakReference() = default;

WeakReference::WeakReference(const Flag* flag) : flag_(flag) {}

WeakReference::~WeakReference() = default;

bool WeakReference::is_valid() const { return flag_ && flag_->IsValid(); }

WeakReferenceOwner::WeakReferenceOwner() = default;

WeakReferenceOwner::~WeakReferenceOwner() { Invalidate(); }

WeakReference WeakReferenceOwner::GetRef() const {
  // A fresh generation once every earlier pointer is gone, so the new pointers may live on a
  // thread other than the earlier ones.
  if (!HasRefs()) flag_ = new WeakReference::Flag;
  return WeakReference(flag_.get());
}

bool WeakReferenceOwner::HasRefs() const { return flag_ && !flag_->HasOneRef(); }

void WeakReferenceOwner::Invalidate() {
  if (flag_) {
    flag_->Invalidate();
    flag_ = nullptr;
  }
}

}  // namespace base::internal
