#ifndef PLATFORM_WINSTUB_THREAD_MESSAGE_QUEUE_H_
#define PLATFORM_WINSTUB_THREAD_MESSAGE_QUEUE_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/winstub/copy_data_wire.h"
#include "platform/winstub/posted_message_queue.h"
#include "platform/winstub/scoped_fd.h"
#include "platform/winstub/window_api.h"

namespace winstub {

// The message queue of one thread: an epoll set over the sockets of the thread's windows, the
// connections of senders that have not been answered yet, the eventfd of the posted messages
// and paint requests, and one timerfd per window timer. Used only on its own thread; other
// threads reach it only through the posted-message queue.
class ThreadMessageQueue {
 public:
  // The calling thread's queue, made on first use and ended with the thread.
  static ThreadMessageQueue& Current();

  ThreadMessageQueue(const ThreadMessageQueue&) = delete;
  ThreadMessageQueue& operator=(const ThreadMessageQueue&) = delete;
  ~ThreadMessageQueue();

  int fd() const { return epoll_.get(); }
  const std::shared_ptr<PostedMessageQueue>& posted() const { return posted_; }
  bool Watch(HWND window, int listen_fd);
  // Stops listening for the window, drops its unanswered senders (they see the window go) and
  // kills its timers.
  void Unwatch(HWND window);
  // Sent messages first, then the messages posted before the call, then WM_PAINT for the
  // windows that need painting, then due timers; never blocks. Returns how many messages were
  // dispatched.
  std::size_t DispatchPending();

  // Starts or restarts the window's timer `id`: WM_TIMER every `period_ms`.
  bool SetTimer(HWND window, UINT_PTR id, UINT period_ms);
  bool KillTimer(HWND window, UINT_PTR id);
  std::optional<UINT> TimerPeriod(HWND window, UINT_PTR id) const;

 private:
  // An unanswered sender: one connection carries one message.
  struct Connection {
    ScopedFd fd;
    HWND window = nullptr;
    pid_t peer_pid = 0;
    long long accepted_ms = 0;
    CopyDataRequestReader reader;
  };
  enum class Progress { kWaiting, kComplete, kGone };
  struct Timer {
    ScopedFd fd;
    HWND window = nullptr;
    UINT_PTR id = 0;
    UINT period_ms = 0;
  };

  ThreadMessageQueue();
  // Takes the waiting connections; answers those whose message came whole with the connect,
  // for the caller to deliver.
  std::vector<std::unique_ptr<Connection>> Accept(std::uint64_t key);
  Progress Receive(Connection* connection);
  // True when a message was dispatched.
  bool Read(std::uint64_t key);
  bool Deliver(std::unique_ptr<Connection> connection);
  void Drop(std::uint64_t key);
  // Drops senders past their deadline, and arms the sweep for the next one.
  void DropIdleSenders();
  void ArmIdleSweep();
  // The posted messages, then the paints.
  std::size_t DispatchPosted();
  std::size_t DispatchPaints();
  bool DispatchTimer(std::uint64_t key);
  std::map<std::uint64_t, Timer>::iterator FindTimer(HWND window, UINT_PTR id);

  ScopedFd epoll_;
  const std::shared_ptr<PostedMessageQueue> posted_;
  const ScopedFd idle_sweep_;   // a timerfd, due when the oldest sender's deadline passes
  std::uint64_t next_key_ = 2;  // 0 and 1 are the posted messages' and the sweep's keys
  std::map<std::uint64_t, std::pair<HWND, int>> listeners_;  // key -> window, listening fd
  std::map<std::uint64_t, std::unique_ptr<Connection>> connections_;
  std::map<std::uint64_t, Timer> timers_;
};

}  // namespace winstub

#endif  // PLATFORM_WINSTUB_THREAD_MESSAGE_QUEUE_H_
