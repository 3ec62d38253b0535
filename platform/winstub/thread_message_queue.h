#ifndef PLATFORM_WINSTUB_THREAD_MESSAGE_QUEUE_H_
#define PLATFORM_WINSTUB_THREAD_MESSAGE_QUEUE_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/winstub/copy_data_wire.h"
#include "platform/winstub/scoped_fd.h"
#include "platform/winstub/window_api.h"

namespace winstub {

// The message queue of one thread: an epoll set over the sockets of the thread's windows and the
// connections of senders that have not been answered yet. Used only on its own thread.
class ThreadMessageQueue {
 public:
  // The calling thread's queue, made on first use and ended with the thread.
  static ThreadMessageQueue& Current();

  ThreadMessageQueue(const ThreadMessageQueue&) = delete;
  ThreadMessageQueue& operator=(const ThreadMessageQueue&) = delete;
  ~ThreadMessageQueue();

  int fd() const { return epoll_.get(); }
  bool Watch(HWND window, int listen_fd);
  // Stops listening for the window and drops its unanswered senders (they see the window go).
  void Unwatch(HWND window);
  std::size_t DispatchPending();

 private:
  struct Connection {
    ScopedFd fd;
    HWND window = nullptr;
    CopyDataRequestReader reader;
  };

  ThreadMessageQueue();
  void Accept(std::uint64_t key);
  // True when a message was dispatched.
  bool Read(std::uint64_t key);
  void Drop(std::uint64_t key);

  ScopedFd epoll_;
  std::uint64_t next_key_ = 1;
  std::map<std::uint64_t, std::pair<HWND, int>> listeners_;  // key -> window, listening fd
  std::map<std::uint64_t, std::unique_ptr<Connection>> connections_;
};

}  // namespace winstub

#endif  // PLATFORM_WINSTUB_THREAD_MESSAGE_QUEUE_H_
