/*
 * Forwards posts to a loop through a raw pointer that, once set, is read and cleared only under
 * one lock. The dying loop clears it before deleting its queued tasks, so a post either completes
 * first or finds null and returns false.
 */
#include "base/message_loop/message_loop_proxy.h"

#include "base/message_loop/message_loop.h"

namespace base {

scoped_refptr<MessageLoopProxy> MessageLoopProxy::current() {
  MessageLoop* loop = MessageLoop::current();
  return loop ? loop->message_loop_proxy() : nullptr;
}

MessageLoopProxy::MessageLoopProxy(MessageLoop* loop) : target_loop_(loop) {}

MessageLoopProxy::~MessageLoopProxy() = default;

bool MessageLoopProxy::PostTask(const tracked_objects::Location& from_here, const Closure& task) {
  return PostDelayedTask(from_here, task, TimeDelta());
}

bool MessageLoopProxy::PostDelayedTask(const tracked_objects::Location& from_here,
                                       const Closure& task, TimeDelta delay) {
  // Held across the post, so the loop cannot finish dying in between.
  AutoLock hold(target_lock_);
  if (!target_loop_) return false;
  target_loop_->PostDelayedTask(from_here, task, delay);
  return true;
}

bool MessageLoopProxy::PostTaskWakingIf(const tracked_objects::Location& from_here,
                                        const Closure& task, const std::atomic<bool>& awaited) {
  AutoLock hold(target_lock_);
  if (!target_loop_) return false;
  target_loop_->PostTaskWakingIf(from_here, task, awaited);
  return true;
}

bool MessageLoopProxy::BelongsToCurrentThread() const {
  AutoLock hold(target_lock_);
  // Already false while the dying loop deletes its leftover tasks, though it is still the thread's
  // current loop then.
  return target_loop_ && target_loop_ == MessageLoop::current();
}

void MessageLoopProxy::WillDestroyCurrentMessageLoop() {
  // Waits for a post in progress to leave the loop, pump wake-up included, since the post holds
  // this lock throughout.
  AutoLock hold(target_lock_);
  target_loop_ = nullptr;
}

}  // namespace base
