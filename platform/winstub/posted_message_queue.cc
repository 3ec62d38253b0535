/*
 * Holds one thread's posted messages and paint requests behind a mutex, with an eventfd that lets
 * poll see that work waits. A producer changes its list first and raises the counter afterwards;
 * the consumer clears the counter first and takes from the lists afterwards.
 */
#include "platform/winstub/posted_message_queue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

namespace winstub {

PostedMessageQueue::PostedMessageQueue()
    : event_fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

bool PostedMessageQueue::Post(const PostedMessage& message) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (messages_.size() >= kMaxMessages)
      return false;
    messages_.push_back(message);
  }
  // Written once the message is in the list and the lock is free, so a thread woken by it finds
  // the message.
  WakeUp();
  return true;
}

void PostedMessageQueue::WakeUp() {
  const std::uint64_t one = 1;
  // Only fails when the counter is near its maximum, and then it is readable anyway.
  while (::write(event_fd_.get(), &one, sizeof(one)) < 0 && errno == EINTR) {
  }
}

void PostedMessageQueue::ClearWakeUp() {
  std::uint64_t count = 0;
  // One read resets the whole counter, however many posts raised it. When the counter is already
  // zero, the non-blocking read fails with EAGAIN and the loop ends.
  while (::read(event_fd_.get(), &count, sizeof(count)) < 0 && errno == EINTR) {
  }
}

std::optional<PostedMessage> PostedMessageQueue::Take() {
  std::lock_guard<std::mutex> hold(lock_);
  if (messages_.empty())
    return std::nullopt;
  PostedMessage message = messages_.front();
  messages_.pop_front();
  return message;
}

std::size_t PostedMessageQueue::size() const {
  std::lock_guard<std::mutex> hold(lock_);
  return messages_.size();
}

void PostedMessageQueue::RequestPaint(HWND window) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (std::find(paint_requests_.begin(), paint_requests_.end(), window) != paint_requests_.end())
      return;
    paint_requests_.push_back(window);
  }
  WakeUp();
}

std::vector<HWND> PostedMessageQueue::TakePaintRequests() {
  std::lock_guard<std::mutex> hold(lock_);
  // Leaves an empty list behind, so a window invalidated again while this batch is painted is
  // listed anew for the next one.
  return std::exchange(paint_requests_, {});
}

}  // namespace winstub
