#ifndef PLATFORM_WINSTUB_POSTED_MESSAGE_QUEUE_H_
#define PLATFORM_WINSTUB_POSTED_MESSAGE_QUEUE_H_

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/winstub/scoped_fd.h"
#include "platform/winstub/win_types.h"

namespace winstub {

struct PostedMessage {
  HWND window = nullptr;
  UINT message = 0;
  WPARAM wparam = 0;
  LPARAM lparam = 0;
};

// The posted messages of one thread's windows, and which of its windows asked to be painted.
// Any thread may post or ask; only the owning thread takes them. An eventfd, readable while
// messages or paint requests wait, joins the thread queue's epoll set.
class PostedMessageQueue {
 public:
  // A thread's queue holds at most this many messages, as on the platform; a post beyond it
  // fails, so a thread that does not pump cannot grow the queue without bound.
  static constexpr std::size_t kMaxMessages = 10000;

  PostedMessageQueue();
  PostedMessageQueue(const PostedMessageQueue&) = delete;
  PostedMessageQueue& operator=(const PostedMessageQueue&) = delete;

  int fd() const { return event_fd_.get(); }
  // False when the queue is full.
  bool Post(const PostedMessage& message);
  // Clears the readable state; call before taking the messages, so a post that comes after
  // makes the descriptor readable again.
  void ClearWakeUp();
  std::optional<PostedMessage> Take();
  std::size_t size() const;

  // A window of the thread needs painting; it is asked for once however often it is named.
  void RequestPaint(HWND window);
  // The windows asked for so far, in the order of asking; none are waiting afterwards.
  std::vector<HWND> TakePaintRequests();

 private:
  void WakeUp();

  mutable std::mutex lock_;
  std::deque<PostedMessage> messages_;  // guarded by lock_
  std::vector<HWND> paint_requests_;    // guarded by lock_
  const ScopedFd event_fd_;
};

}  // namespace winstub

#endif  // PLATFORM_WINSTUB_POSTED_MESSAGE_QUEUE_H_
