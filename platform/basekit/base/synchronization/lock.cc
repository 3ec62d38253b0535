/*
 * Keeps the holder's thread id beside a mutex, for AssertAcquired to compare with the caller's.
 */
#include "base/synchronization/lock.h"

#include "base/logging.h"

namespace base {

void Lock::Acquire() {
  mutex_.lock();
  owner_.store(PlatformThread::CurrentId(), std::memory_order_relaxed);
}

void Lock::Release() {
  // Cleared while the mutex is still held, since after the unlock this store could erase the next
  // holder's id.
  owner_.store(kInvalidThreadId, std::memory_order_relaxed);
  mutex_.unlock();
}

bool Lock::Try() {
  if (!mutex_.try_lock()) return false;
  owner_.store(PlatformThread::CurrentId(), std::memory_order_relaxed);
  return true;
}

void Lock::AssertAcquired() const {
  DCHECK(owner_.load(std::memory_order_relaxed) == PlatformThread::CurrentId());
}

}  // namespace base
