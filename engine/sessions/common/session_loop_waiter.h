// How a session's loop waits between its passes (the publish session's upload thread, the play
// session's down thread): until a given time, until the media server's socket has something to
// read (or room for what waits to be written), or until another thread wakes it because it
// changed what the loop acts on (a stop among others). A wake-up costs a system call only while
// the loop waits, or is about to: a loop that is busy looks at its state again before it waits.
#ifndef ENGINE_SESSIONS_COMMON_SESSION_LOOP_WAITER_H_
#define ENGINE_SESSIONS_COMMON_SESSION_LOOP_WAITER_H_

#include <atomic>
#include <cstdint>

namespace ostrel {

class SessionLoopWaiter {
 public:
  SessionLoopWaiter();
  ~SessionLoopWaiter();
  SessionLoopWaiter(const SessionLoopWaiter&) = delete;
  SessionLoopWaiter& operator=(const SessionLoopWaiter&) = delete;

  enum class Ended { kTime, kWoken, kSocket };

  // Any thread: the loop's next wait ends at once, or the current one ends now.
  void Wake();
  // The loop's thread: waits at most `timeout_ms` for a wake-up, or for `socket` (-1: none) to
  // become readable (when `want_read`) or writable (when `want_write`); a `timeout_ms` below 0
  // waits for the wake-up or the socket alone. Returns at once when a wake-up came since the
  // last wait.
  Ended Wait(int socket, bool want_read, bool want_write, int timeout_ms);

  // How many times Wake wrote the wake-up descriptor.
  uint64_t wakeups_written() const { return wakeups_written_.load(); }

 private:
  enum State : int { kAwake, kWaiting, kWoken };

  const int wakeup_fd_;
  std::atomic<int> state_{kAwake};
  std::atomic<uint64_t> wakeups_written_{0};
};

}  // namespace ostrel

#endif  // ENGINE_SESSIONS_COMMON_SESSION_LOOP_WAITER_H_
