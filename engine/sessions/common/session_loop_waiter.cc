#include "engine/sessions/common/session_loop_waiter.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "engine/transport/util/time_utils.h"

namespace ostrel {

SessionLoopWaiter::SessionLoopWaiter() : wakeup_fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

SessionLoopWaiter::~SessionLoopWaiter() {
  if (wakeup_fd_ >= 0) close(wakeup_fd_);
}

void SessionLoopWaiter::Wake() {
  // The exchange orders the caller's change before the loop's next look at it: the loop reads
  // this state before it waits and after it woke.
  if (state_.exchange(kWoken) != kWaiting) return;
  if (wakeup_fd_ < 0) return;
  const uint64_t one = 1;
  ssize_t ignored = write(wakeup_fd_, &one, sizeof(one));
  (void)ignored;
  wakeups_written_.fetch_add(1, std::memory_order_relaxed);
}

SessionLoopWaiter::Ended SessionLoopWaiter::Wait(int socket, bool want_read, bool want_write,
                                               int timeout_ms) {
  int expected = kAwake;
  if (!state_.compare_exchange_strong(expected, kWaiting)) {
    state_.store(kAwake);
    return Ended::kWoken;
  }
  Ended ended = Ended::kTime;
  if (wakeup_fd_ < 0) {
    // Without a wake-up descriptor the loop keeps to short sleeps.
    SleepMicroseconds(10 * 1000);
  } else {
    pollfd fds[2] = {};
    fds[0].fd = wakeup_fd_;
    fds[0].events = POLLIN;
    fds[1].fd = socket;
    fds[1].events = static_cast<short>((want_read ? POLLIN : 0) | (want_write ? POLLOUT : 0));
    const int count = socket >= 0 && (want_read || want_write) ? 2 : 1;
    if (poll(fds, count, timeout_ms) > 0) {
      if ((fds[0].revents & POLLIN) != 0) {
        uint64_t value = 0;
        ssize_t ignored = read(wakeup_fd_, &value, sizeof(value));
        (void)ignored;
      }
      ended = count == 2 && fds[1].revents != 0 ? Ended::kSocket : Ended::kWoken;
    }
  }
  state_.exchange(kAwake);
  return ended;
}

}  // namespace ostrel
