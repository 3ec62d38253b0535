#include "plugins/launcher/newest_message_slot.h"

#include <utility>

namespace launcher {

NewestMessageSlot::NewestMessageSlot() = default;

NewestMessageSlot::~NewestMessageSlot() = default;

bool NewestMessageSlot::Put(const IPC::Message& message) {
  auto copy = std::make_unique<IPC::Message>(message);
  std::unique_ptr<IPC::Message> replaced;
  {
    std::lock_guard<std::mutex> hold(lock_);
    replaced = std::exchange(waiting_, std::move(copy));
  }
  // The replaced message (and its descriptors) goes outside the lock.
  return !replaced;
}

std::unique_ptr<IPC::Message> NewestMessageSlot::Take() {
  std::lock_guard<std::mutex> hold(lock_);
  return std::move(waiting_);
}

}  // namespace launcher
