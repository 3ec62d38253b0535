// The process-wide slots of the broadcast threads (one per identifier) and their lock. Made on
// first use and never destroyed: threads of the engine may still ask while the process ends.
#ifndef SERVICE_CONTENT_BROADCAST_BROADCAST_THREAD_REGISTRY_H_
#define SERVICE_CONTENT_BROADCAST_BROADCAST_THREAD_REGISTRY_H_

#include "base/synchronization/lock.h"
#include "service/content/broadcast/broadcast_thread.h"

namespace content {

class BroadcastThreadImpl;

struct BroadcastThreadRegistry {
  base::Lock lock;
  // Guarded by lock for writes. A thread reading its own slot may do so without it: it cannot
  // be deregistered while it runs.
  BroadcastThreadImpl* threads[BroadcastThread::ID_COUNT] = {};

  // Makes the registry when it does not exist yet.
  static BroadcastThreadRegistry& Get();
  // Null until the first Get().
  static BroadcastThreadRegistry* GetIfExists();
};

}  // namespace content

#endif  // SERVICE_CONTENT_BROADCAST_BROADCAST_THREAD_REGISTRY_H_
