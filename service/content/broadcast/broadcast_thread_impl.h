// A registered broadcast thread. The IO thread is one of these with a loop of its own; the
// main thread is one that adopts the loop already running there.
#ifndef SERVICE_CONTENT_BROADCAST_BROADCAST_THREAD_IMPL_H_
#define SERVICE_CONTENT_BROADCAST_BROADCAST_THREAD_IMPL_H_

#include "base/message_loop/message_loop.h"
#include "base/threading/thread.h"
#include "service/content/broadcast/broadcast_thread.h"

namespace content {

class BroadcastThreadImpl : public BroadcastThread, public base::Thread {
 public:
  // A thread named after the identifier ("Broadcast_IOThread" for IO), registered at once and
  // started later by its owner.
  explicit BroadcastThreadImpl(ID identifier);
  // Stands for the calling thread and its running loop, under that loop's thread name.
  BroadcastThreadImpl(ID identifier, base::MessageLoop* message_loop);
  // Stops the thread (nothing to stop for an adopted loop) and deregisters it.
  ~BroadcastThreadImpl() override;

  ID identifier() const { return identifier_; }

  // The names by identifier; the main thread keeps its own name.
  static const char* ThreadName(ID identifier);

 protected:
  void Init() override {}
  void Run(base::MessageLoop* message_loop) override;
  void CleanUp() override {}

 private:
  // Distinct functions, so a stack of either thread shows which one it is.
  void UIThreadRun(base::MessageLoop* message_loop);
  void IOThreadRun(base::MessageLoop* message_loop);

  void Register();

  const ID identifier_;
};

}  // namespace content

#endif  // SERVICE_CONTENT_BROADCAST_BROADCAST_THREAD_IMPL_H_
