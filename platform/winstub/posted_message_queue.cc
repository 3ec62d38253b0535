#include "platform/winstub/posted_message_queue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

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

}  // namespace winstub
