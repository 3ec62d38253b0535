#include "platform/winstub/message_pump.h"

#include "platform/winstub/thread_message_queue.h"

namespace winstub {

int GetMessageQueueFd() {
  return ThreadMessageQueue::Current().fd();
}

std::size_t DispatchPendingMessages() {
  return ThreadMessageQueue::Current().DispatchPending();
}

}  // namespace winstub
