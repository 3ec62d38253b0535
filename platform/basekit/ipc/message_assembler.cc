/*
 * Gathers the bytes of successive reads in one buffer, cuts a message off its front whenever a
 * header and the payload it announces are both there, and keeps the rest for the next call. The
 * size limit is tested before bytes are stored and again on each announced size. Descriptors are
 * settled last, once the cutting has shown which message, if any, the read ended.
 */
#include "ipc/message_assembler.h"

#include <unistd.h>

#include <utility>

namespace IPC {

namespace {

void CloseAll(const std::vector<int>& fds) {
  for (int fd : fds) ::close(fd);
}

}  // namespace

MessageAssembler::MessageAssembler(size_t maximum_message_size)
    : maximum_message_size_(maximum_message_size) {}

MessageAssembler::~MessageAssembler() = default;

MessageAssembler::Result MessageAssembler::Append(
    const char* data, size_t length, std::vector<int> descriptors,
    std::vector<std::unique_ptr<Message>>* messages) {
  if (pending_.size() + length > maximum_message_size_) {
    pending_.clear();
    CloseAll(descriptors);
    return RESULT_TOO_BIG;
  }
  if (descriptors.size() > Message::kMaxDescriptorsPerMessage) {
    CloseAll(descriptors);
    return RESULT_BAD_DESCRIPTORS;
  }
  pending_.insert(pending_.end(), data, data + length);

  size_t offset = 0;
  Message* last_completed = nullptr;
  while (pending_.size() - offset >= Message::kHeaderSize) {
    const char* start = pending_.data() + offset;
    size_t total = Message::kHeaderSize + Message::PayloadSizeFromHeader(start);
    // A header that announces more than the limit can never complete; no need to wait for it.
    if (total > maximum_message_size_) {
      pending_.clear();
      CloseAll(descriptors);
      return RESULT_TOO_BIG;
    }
    if (pending_.size() - offset < total) break;
    messages->push_back(std::make_unique<Message>(start, total));
    last_completed = messages->back().get();
    offset += total;
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(offset));

  if (!descriptors.empty()) {
    // Leftover bytes mean the read ended inside a later message, so even a message completed by
    // this read cannot take the descriptors.
    if (!last_completed || !pending_.empty()) {
      CloseAll(descriptors);
      return RESULT_BAD_DESCRIPTORS;
    }
    last_completed->AdoptFileDescriptors(std::move(descriptors));
  }
  return RESULT_OK;
}

}  // namespace IPC
