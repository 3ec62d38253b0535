#ifndef PLATFORM_WINSTUB_MESSAGE_PUMP_H_
#define PLATFORM_WINSTUB_MESSAGE_PUMP_H_

#include <cstddef>
#include <optional>

#include "platform/winstub/win_types.h"

namespace winstub {

// The calling thread's window-message queue, for a UI message loop to poll (a browser host
// or the service's UI loop): the descriptor becomes readable when messages for this thread's
// windows wait, sent, posted or from a timer (it may also wake for a connection that turns out
// to carry none). It stays valid for the thread's life; the thread's windows are destroyed
// when the thread ends.
int GetMessageQueueFd();

// Runs the window procedure for the messages that wait for this thread's windows and answers
// the senders; never blocks. Messages posted while it runs are left for the next call, so a
// procedure that posts again cannot hold the host's loop. Returns how many were dispatched.
std::size_t DispatchPendingMessages();

// Tests only. How many posted messages wait in the queue of the thread that made `window`
// (any thread may ask; 0 for an unknown window).
std::size_t CountQueuedMessagesForTesting(HWND window);
// On the window's thread: the period of its timer `id`, or nothing when it has none.
std::optional<UINT> TimerPeriodForTesting(HWND window, UINT_PTR id);

}  // namespace winstub

#endif  // PLATFORM_WINSTUB_MESSAGE_PUMP_H_
