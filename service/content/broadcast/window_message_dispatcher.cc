/*
 * Ties the thread's window-message queue to a UI loop: it dispatches once at construction, then
 * whenever the queue's descriptor becomes readable, until destruction.
 */
#include "service/content/broadcast/window_message_dispatcher.h"

#include "base/logging.h"
#include "platform/winstub/message_pump.h"

namespace content {

WindowMessageDispatcher::WindowMessageDispatcher(base::MessageLoopForUI* loop) {
  const int fd = winstub::GetMessageQueueFd();
  // The watch is persistent (true), so one registration serves later wake-ups too; a missing
  // descriptor or loop leaves watching_ false.
  watching_ = fd >= 0 && loop &&
              loop->WatchFileDescriptor(fd, true, base::MessageLoopForIO::WATCH_READ,
                                        &controller_, this);
  if (!watching_) LOG(ERROR) << "window messages cannot be dispatched on this loop";
  // Messages may have arrived before the watch began.
  winstub::DispatchPendingMessages();
}

WindowMessageDispatcher::~WindowMessageDispatcher() { controller_.StopWatchingFileDescriptor(); }

void WindowMessageDispatcher::OnFileCanReadWithoutBlocking(int /*fd*/) {
  winstub::DispatchPendingMessages();
}

// Nothing to do: the watch asks for reads only.
void WindowMessageDispatcher::OnFileCanWriteWithoutBlocking(int /*fd*/) {}

}  // namespace content
