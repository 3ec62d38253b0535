// Releases a mutex that its owner has already locked on every way out of a block, including an
// exception. The guard itself never locks: the owner locks first and hands the mutex over.
#ifndef ENGINE_TRANSPORT_UTIL_MUTEX_GUARD_H_
#define ENGINE_TRANSPORT_UTIL_MUTEX_GUARD_H_

#include <mutex>

namespace ostrel {

class MutexGuard {
 public:
  // `locked_mutex` is locked by the caller; null guards nothing.
  explicit MutexGuard(std::mutex* locked_mutex) : mutex_(locked_mutex) {}
  ~MutexGuard() { Release(); }
  MutexGuard(const MutexGuard&) = delete;
  MutexGuard& operator=(const MutexGuard&) = delete;

  // Unlocks now; the destructor then does nothing, so the mutex is never unlocked twice.
  void Release() {
    if (mutex_ != nullptr) {
      mutex_->unlock();
      mutex_ = nullptr;
    }
  }

 private:
  std::mutex* mutex_;
};

}  // namespace ostrel

#endif  // ENGINE_TRANSPORT_UTIL_MUTEX_GUARD_H_
