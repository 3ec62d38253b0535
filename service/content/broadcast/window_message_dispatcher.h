// Lets the main thread's UI loop run the window procedures of the windows it created: the
// thread's window-message queue is a descriptor that the loop watches, and every wake-up
// dispatches what waits (hand-overs from a second service, and whatever else arrives).
#ifndef SERVICE_CONTENT_BROADCAST_WINDOW_MESSAGE_DISPATCHER_H_
#define SERVICE_CONTENT_BROADCAST_WINDOW_MESSAGE_DISPATCHER_H_

#include "base/message_loop/message_loop.h"

namespace content {

class WindowMessageDispatcher : public base::MessageLoopForIO::Watcher {
 public:
  // On the thread of `loop`, which must be a UI loop on the kit's own pump.
  explicit WindowMessageDispatcher(base::MessageLoopForUI* loop);
  ~WindowMessageDispatcher() override;
  WindowMessageDispatcher(const WindowMessageDispatcher&) = delete;
  WindowMessageDispatcher& operator=(const WindowMessageDispatcher&) = delete;

  bool watching() const { return watching_; }

 private:
  void OnFileCanReadWithoutBlocking(int fd) override;
  void OnFileCanWriteWithoutBlocking(int fd) override;

  base::MessageLoopForIO::FileDescriptorWatcher controller_;
  bool watching_ = false;
};

}  // namespace content

#endif  // SERVICE_CONTENT_BROADCAST_WINDOW_MESSAGE_DISPATCHER_H_
