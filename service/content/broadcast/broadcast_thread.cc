#include "service/content/broadcast/broadcast_thread.h"

#include <optional>

#include "base/logging.h"
#include "base/message_loop/message_loop_proxy.h"
#include "base/synchronization/lock.h"
#include "service/content/broadcast/broadcast_thread_impl.h"
#include "service/content/broadcast/broadcast_thread_registry.h"

namespace content {

bool BroadcastThread::PostTask(ID identifier, const tracked_objects::Location& from_here,
                               const base::Closure& task) {
  return PostTaskHelper(identifier, from_here, task, base::TimeDelta());
}

bool BroadcastThread::CurrentlyOn(ID identifier) {
  if (identifier < 0 || identifier >= ID_COUNT) return false;
  BroadcastThreadRegistry& globals = BroadcastThreadRegistry::Get();
  base::AutoLock hold(globals.lock);
  BroadcastThreadImpl* thread = globals.threads[identifier];
  return thread && thread->message_loop() &&
         thread->message_loop() == base::MessageLoop::current();
}

bool BroadcastThread::GetCurrentThreadIdentifier(ID* identifier) {
  BroadcastThreadRegistry* globals = BroadcastThreadRegistry::GetIfExists();
  if (!globals) return false;
  base::MessageLoop* current = base::MessageLoop::current();
  if (!current) return false;
  // No lock: a thread asking about itself cannot be deregistered while it asks.
  for (int i = 0; i < ID_COUNT; ++i) {
    BroadcastThreadImpl* thread = globals->threads[i];
    if (thread && thread->message_loop() == current) {
      *identifier = static_cast<ID>(i);
      return true;
    }
  }
  return false;
}

base::MessageLoop* BroadcastThread::GetMessageLoopForThread(ID identifier) {
  if (identifier < 0 || identifier >= ID_COUNT) return nullptr;
  BroadcastThreadRegistry* globals = BroadcastThreadRegistry::GetIfExists();
  if (!globals) return nullptr;
  base::AutoLock hold(globals->lock);
  BroadcastThreadImpl* thread = globals->threads[identifier];
  return thread ? thread->message_loop() : nullptr;
}

bool BroadcastThread::PostTaskHelper(ID identifier, const tracked_objects::Location& from_here,
                                     const base::Closure& task, base::TimeDelta delay) {
  CHECK(identifier >= 0 && identifier < ID_COUNT);
  if (identifier < 0 || identifier >= ID_COUNT) return false;
  BroadcastThreadRegistry& globals = BroadcastThreadRegistry::Get();

  // A target that lives at least as long as the caller cannot go away during the post, so the
  // lock is only needed when it might (UI posting to IO, and every unregistered thread).
  ID current_thread;
  const bool target_outlives_caller =
      GetCurrentThreadIdentifier(&current_thread) && current_thread >= identifier;
  std::optional<base::AutoLock> hold;
  if (!target_outlives_caller) hold.emplace(globals.lock);

  BroadcastThreadImpl* thread = globals.threads[identifier];
  // Through the proxy: it refuses the task once the loop is gone, where the loop itself would
  // be a dangling pointer.
  scoped_refptr<base::MessageLoopProxy> proxy =
      thread && thread->message_loop() ? thread->message_loop_proxy() : nullptr;
  return proxy && proxy->PostDelayedTask(from_here, task, delay);
}

}  // namespace content
