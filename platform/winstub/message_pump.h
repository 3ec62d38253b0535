#ifndef PLATFORM_WINSTUB_MESSAGE_PUMP_H_
#define PLATFORM_WINSTUB_MESSAGE_PUMP_H_

#include <cstddef>

namespace winstub {

// The calling thread's window-message queue, for a UI message loop to poll: the descriptor
// becomes readable when messages for this thread's windows wait (it may also wake for a
// connection that turns out to carry none). It stays valid for the thread's life; the thread's
// windows are destroyed when the thread ends.
int GetMessageQueueFd();

// Runs the window procedure for every message that waits for this thread's windows and answers
// the senders; never blocks. Returns how many messages were dispatched.
std::size_t DispatchPendingMessages();

}  // namespace winstub

#endif  // PLATFORM_WINSTUB_MESSAGE_PUMP_H_
