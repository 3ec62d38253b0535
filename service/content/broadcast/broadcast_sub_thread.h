// The IO thread ("Broadcast_IOThread"): a registered broadcast thread with a loop of its own.
// On Windows it is a single-threaded COM apartment for its whole life; Init and CleanUp are
// where the apartment is entered and left on the thread itself.
#ifndef SERVICE_CONTENT_BROADCAST_BROADCAST_SUB_THREAD_H_
#define SERVICE_CONTENT_BROADCAST_BROADCAST_SUB_THREAD_H_

#include <memory>

#include "service/content/broadcast/broadcast_thread_impl.h"

namespace com {
class ScopedCOMInitializer;
}

namespace content {

class BroadcastSubThread : public BroadcastThreadImpl {
 public:
  explicit BroadcastSubThread(ID identifier);
  // Stops the thread while Init and CleanUp are still this class's.
  ~BroadcastSubThread() override;

 protected:
  void Init() override;
  void CleanUp() override;

 private:
  // The thread's apartment; empty before Init and after CleanUp.
  std::unique_ptr<com::ScopedCOMInitializer> com_initializer_;
};

}  // namespace content

#endif  // SERVICE_CONTENT_BROADCAST_BROADCAST_SUB_THREAD_H_
