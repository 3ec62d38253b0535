// A base for classes bound to the thread that made them (the kit's thread-affinity checker):
// their operations begin with DCHECK(CalledOnValidThread()).
#ifndef BASE_THREADING_NON_THREAD_SAFE_H_
#define BASE_THREADING_NON_THREAD_SAFE_H_

#include "base/threading/thread_checker.h"

namespace base {

class NonThreadSafe {
 public:
  bool CalledOnValidThread() const { return thread_checker_.CalledOnValidThread(); }

 protected:
  NonThreadSafe() = default;
  ~NonThreadSafe() = default;

  void DetachFromThread() { thread_checker_.DetachFromThread(); }

 private:
  ThreadChecker thread_checker_;
};

}  // namespace base

#endif  // BASE_THREADING_NON_THREAD_SAFE_H_
