// The exit watchdog: once the plug-in channel is gone, the service must end even when its
// teardown hangs. The watchdog's own thread ends the process when it is still alive after the
// delay; deleting the watchdog before then cancels that.
#ifndef SERVICE_CONTENT_BROADCAST_TERMINATE_PROCESS_THREAD_H_
#define SERVICE_CONTENT_BROADCAST_TERMINATE_PROCESS_THREAD_H_

#include <cstdint>

#include "base/threading/thread.h"

namespace content {

class TerminateProcessThread : public base::Thread {
 public:
  // Starts the thread at once; the delay counts from here.
  explicit TerminateProcessThread(int64_t delay_microseconds);
  // Stops the thread; a termination still waiting for its delay is dropped.
  ~TerminateProcessThread() override;

  // Ends the own process with exit code 0 at once: no teardown, no at-exit callbacks.
  static void TerminateCurrentProcess();

 protected:
  void Run(base::MessageLoop* message_loop) override;

 private:
  const int64_t delay_microseconds_;
};

}  // namespace content

#endif  // SERVICE_CONTENT_BROADCAST_TERMINATE_PROCESS_THREAD_H_
