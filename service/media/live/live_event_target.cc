/*
 * Carries event codes from the thread that calls Post() to the receiver's own thread. Register()
 * puts the relay in a lock-guarded slot, Post() copies the reference out and queues Deliver(), and
 * Detach() clears the receiver and the slot. Deliver() and Detach() share the loop's thread, so
 * receiver_ needs no lock.
 */
#include "service/media/live/live_event_target.h"

#include <utility>

#include "base/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/synchronization/lock.h"

namespace media {

namespace {

base::Lock& TargetLock() {
  static base::Lock* lock = new base::Lock();
  return *lock;
}

// Guarded by TargetLock(). Holding a reference keeps the relay alive while it is the target.
scoped_refptr<LiveEventTarget>& CurrentTarget() {
  static auto* target = new scoped_refptr<LiveEventTarget>();
  return *target;
}

}  // namespace

LiveEventTarget::LiveEventTarget(Receiver* receiver, scoped_refptr<base::MessageLoopProxy> loop)
    : receiver_(receiver), loop_(std::move(loop)) {}

LiveEventTarget::~LiveEventTarget() = default;

void LiveEventTarget::Register() {
  base::AutoLock lock(TargetLock());
  CurrentTarget() = this;
}

void LiveEventTarget::Detach() {
  DCHECK(loop_->BelongsToCurrentThread());
  receiver_ = nullptr;
  scoped_refptr<LiveEventTarget> released;
  {
    base::AutoLock lock(TargetLock());
    // A relay registered later may hold the slot by now; it stays in place.
    if (CurrentTarget().get() == this)
      released = std::move(CurrentTarget());
  }
  // `released` lets go of the process's reference outside the lock.
}

// static
bool LiveEventTarget::Post(unsigned code) {
  scoped_refptr<LiveEventTarget> target;
  {
    base::AutoLock lock(TargetLock());
    target = CurrentTarget();
  }
  if (!target)
    return false;
  // The bound reference keeps the relay alive until the task has run, even if Detach() empties the
  // slot meanwhile.
  return target->loop_->PostTask(
      FROM_HERE_WITH_EXPLICIT_FUNCTION("media::RTPDataSenderImpl::OnProcessLiveStatus"),
      base::Bind(&LiveEventTarget::Deliver, target, code));
}

void LiveEventTarget::Deliver(unsigned code) {
  if (receiver_)
    receiver_->OnNetCallback(code);
}

}  // namespace media
