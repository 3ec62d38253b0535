// A mutex that knows its owner, so code that relies on holding it can say so with
// AssertAcquired().
#ifndef BASE_SYNCHRONIZATION_LOCK_H_
#define BASE_SYNCHRONIZATION_LOCK_H_

#include <atomic>
#include <mutex>

#include "base/threading/platform_thread.h"

namespace base {

class Lock {
 public:
  Lock() = default;
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

  void Acquire();
  void Release();
  // True when the lock was free and is now held by the caller.
  bool Try();
  // A debug check that the calling thread holds the lock.
  void AssertAcquired() const;

  // For std::lock_guard and std::condition_variable_any.
  void lock() { Acquire(); }
  void unlock() { Release(); }

 private:
  std::mutex mutex_;
  // The holder's id; written only by the holder, read by AssertAcquired on any thread.
  std::atomic<PlatformThreadId> owner_{kInvalidThreadId};
};

class AutoLock {
 public:
  explicit AutoLock(Lock& lock) : lock_(lock) { lock_.Acquire(); }
  ~AutoLock() { lock_.Release(); }
  AutoLock(const AutoLock&) = delete;
  AutoLock& operator=(const AutoLock&) = delete;

 private:
  Lock& lock_;
};

// Lets go of a held lock for a scope, e.g. to run a callback that may take it again.
class AutoUnlock {
 public:
  explicit AutoUnlock(Lock& lock) : lock_(lock) {
    lock_.AssertAcquired();
    lock_.Release();
  }
  ~AutoUnlock() { lock_.Acquire(); }
  AutoUnlock(const AutoUnlock&) = delete;
  AutoUnlock& operator=(const AutoUnlock&) = delete;

 private:
  Lock& lock_;
};

}  // namespace base

#endif  // BASE_SYNCHRONIZATION_LOCK_H_
