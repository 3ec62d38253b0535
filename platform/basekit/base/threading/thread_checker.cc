/*
 * Compares the caller's thread id with a stored one under a lock; the stored id is the creator's
 * until a detach clears it, and the next check then binds to its own caller.
 */
#include "base/threading/thread_checker.h"

namespace base {

ThreadChecker::ThreadChecker() : valid_thread_(PlatformThread::CurrentId()) {}

bool ThreadChecker::CalledOnValidThread() const {
  std::lock_guard<std::mutex> hold(lock_);
  if (valid_thread_ == kInvalidThreadId) valid_thread_ = PlatformThread::CurrentId();
  return valid_thread_ == PlatformThread::CurrentId();
}

void ThreadChecker::DetachFromThread() {
  std::lock_guard<std::mutex> hold(lock_);
  valid_thread_ = kInvalidThreadId;
}

}  // namespace base
