// Tells an object bound to one thread whether it is being used from that thread:
// DCHECK(thread_checker_.CalledOnValidThread()). Binds to the thread that creates it, or,
// after DetachFromThread(), to the next thread that asks.
#ifndef BASE_THREADING_THREAD_CHECKER_H_
#define BASE_THREADING_THREAD_CHECKER_H_

#include <mutex>

#include "base/threading/platform_thread.h"

namespace base {

class ThreadChecker {
 public:
  ThreadChecker();

  bool CalledOnValidThread() const;
  // For objects made on one thread and then handed to the thread they live on.
  void DetachFromThread();

 private:
  mutable std::mutex lock_;
  mutable PlatformThreadId valid_thread_;  // Guarded by lock_; kInvalidThreadId when detached.
};

}  // namespace base

#endif  // BASE_THREADING_THREAD_CHECKER_H_
