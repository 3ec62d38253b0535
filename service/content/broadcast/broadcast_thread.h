// The service's two named threads, addressed by identifier from any thread: the main thread
// (UI), which runs the window-message loop and all command handling, and "Broadcast_IOThread"
// (IO), which runs the plug-in channel.
//
//   content::BroadcastThread::PostTask(content::BroadcastThread::UI, FROM_HERE, task);
//
// A lower identifier names a thread that lives longer (UI outlives IO), so a thread posting to
// one that outlives it needs no lock; every other post takes the registry lock, which keeps
// the target registered (and its loop alive) while the task is handed over.
#ifndef SERVICE_CONTENT_BROADCAST_BROADCAST_THREAD_H_
#define SERVICE_CONTENT_BROADCAST_BROADCAST_THREAD_H_

#include "base/callback.h"
#include "base/location.h"
#include "base/message_loop/message_loop.h"
#include "base/time/time.h"

namespace content {

class BroadcastThread {
 public:
  enum ID {
    UI = 0,
    IO = 1,
    ID_COUNT = 2,
  };

  BroadcastThread(const BroadcastThread&) = delete;
  BroadcastThread& operator=(const BroadcastThread&) = delete;

  // False when no thread is registered under `identifier`; the task is then released without
  // running. Callers do not retry.
  static bool PostTask(ID identifier, const tracked_objects::Location& from_here,
                       const base::Closure& task);

  // True when a thread is registered under `identifier` and its loop is the caller's loop.
  static bool CurrentlyOn(ID identifier);

  // The identifier of the calling thread; false when it is none of the two (or no thread was
  // ever registered).
  static bool GetCurrentThreadIdentifier(ID* identifier);

  // The loop of the thread registered under `identifier`, null when none. The channel is
  // created on the IO loop through it.
  static base::MessageLoop* GetMessageLoopForThread(ID identifier);

 protected:
  BroadcastThread() = default;
  ~BroadcastThread() = default;

 private:
  static bool PostTaskHelper(ID identifier, const tracked_objects::Location& from_here,
                             const base::Closure& task, base::TimeDelta delay);
};

}  // namespace content

#endif  // SERVICE_CONTENT_BROADCAST_BROADCAST_THREAD_H_
