// A handle to a message loop that any thread may keep and post through, even after the loop is
// gone: posts then answer false and release their task at once.
#ifndef BASE_MESSAGE_LOOP_MESSAGE_LOOP_PROXY_H_
#define BASE_MESSAGE_LOOP_MESSAGE_LOOP_PROXY_H_

#include <atomic>

#include "base/callback.h"
#include "base/location.h"
#include "base/memory/ref_counted.h"
#include "base/synchronization/lock.h"
#include "base/time/time.h"

namespace base {

class MessageLoop;

class MessageLoopProxy : public RefCountedThreadSafe<MessageLoopProxy> {
 public:
  // The calling thread's loop's proxy; null when the thread has no loop.
  static scoped_refptr<MessageLoopProxy> current();

  // False, with the task released, when the loop no longer exists.
  bool PostTask(const tracked_objects::Location& from_here, const Closure& task);
  bool PostDelayedTask(const tracked_objects::Location& from_here, const Closure& task,
                       TimeDelta delay);
  // See MessageLoop::PostTaskWakingIf.
  bool PostTaskWakingIf(const tracked_objects::Location& from_here, const Closure& task,
                        const std::atomic<bool>& awaited);

  // True on the thread whose loop this is, while the loop exists.
  bool BelongsToCurrentThread() const;

 private:
  friend class MessageLoop;
  friend class RefCountedThreadSafe<MessageLoopProxy>;

  explicit MessageLoopProxy(MessageLoop* loop);
  ~MessageLoopProxy();

  void WillDestroyCurrentMessageLoop();

  mutable Lock target_lock_;
  MessageLoop* target_loop_;  // Guarded by target_lock_; null once the loop is gone.
};

}  // namespace base

#endif  // BASE_MESSAGE_LOOP_MESSAGE_LOOP_PROXY_H_
