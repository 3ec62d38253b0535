/*
 * Thin entry points that forward to the calling thread's message queue. The count of posted
 * messages goes through the window table instead, so it does not depend on which thread asks.
 */
#include "platform/winstub/message_pump.h"

#include "platform/winstub/thread_message_queue.h"
#include "platform/winstub/window_table.h"

namespace winstub {

int GetMessageQueueFd() {
  return ThreadMessageQueue::Current().fd();
}

std::size_t DispatchPendingMessages() {
  return ThreadMessageQueue::Current().DispatchPending();
}

std::size_t CountQueuedMessagesForTesting(HWND window) {
  const auto local = WindowTable::Get().FindLocal(window);
  return local ? local->posted->size() : 0;
}

std::optional<UINT> TimerPeriodForTesting(HWND window, UINT_PTR id) {
  return ThreadMessageQueue::Current().TimerPeriod(window, id);
}

}  // namespace winstub
