/*
 * Implements the message's header fields and its ownership of file descriptors on top of Pickle,
 * which holds the bytes. Header fields are copied in and out at fixed offsets, while descriptors
 * sit in a separate list and the payload refers to them by index. Descriptors are duplicated when
 * written, read or copied, so each holder closes its own; adopting is the exception and takes over
 * the ones given.
 */
#include "ipc/ipc_message.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <utility>

namespace IPC {

namespace {

// Bytes 0 to 3 hold the payload size, so the routing id starts at 4.
constexpr size_t kRoutingOffset = 4;
constexpr size_t kTypeOffset = 8;
constexpr size_t kFlagsOffset = 12;

std::vector<int> DuplicateAll(const std::vector<int>& fds) {
  std::vector<int> copies;
  copies.reserve(fds.size());
  // A failed duplicate is stored as -1 rather than skipped, so the indexes in the payload still
  // name the right attachments.
  for (int fd : fds) copies.push_back(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  return copies;
}

}  // namespace

Message::Message() : Message(MSG_ROUTING_NONE, 0, PRIORITY_NORMAL) {}

Message::Message(int32_t routing_id, uint32_t type, PriorityValue priority)
    : Pickle(kHeaderSize) {
  SetHeaderField(kRoutingOffset, static_cast<uint32_t>(routing_id));
  SetHeaderField(kTypeOffset, type);
  SetHeaderField(kFlagsOffset, priority);
}

Message::Message(const char* data, size_t data_len) : Pickle(data, data_len, kHeaderSize) {}

Message::Message(const Message& other)
    : Pickle(other), descriptors_(DuplicateAll(other.descriptors_)) {}

Message& Message::operator=(const Message& other) {
  // Without this check, self-assignment would close the descriptors and then duplicate an empty
  // list.
  if (this == &other) return *this;
  Pickle::operator=(other);
  CloseDescriptors();
  descriptors_ = DuplicateAll(other.descriptors_);
  return *this;
}

Message::~Message() { CloseDescriptors(); }

void Message::CloseDescriptors() {
  for (int fd : descriptors_)
    if (fd >= 0) ::close(fd);
  descriptors_.clear();
}

void Message::SetHeaderField(size_t offset, uint32_t value) {
  // A message built from malformed bytes can be shorter than a header. Writes are then dropped,
  // and reads give 0.
  if (size() < kHeaderSize) return;
  std::memcpy(mutable_header() + offset, &value, sizeof(value));
}

uint32_t Message::HeaderField(size_t offset) const {
  if (size() < kHeaderSize) return 0;
  uint32_t value;
  std::memcpy(&value, header() + offset, sizeof(value));
  return value;
}

int32_t Message::routing_id() const { return static_cast<int32_t>(HeaderField(kRoutingOffset)); }
uint32_t Message::type() const { return HeaderField(kTypeOffset); }
uint32_t Message::flags() const { return HeaderField(kFlagsOffset); }

void Message::set_routing_id(int32_t routing_id) {
  SetHeaderField(kRoutingOffset, static_cast<uint32_t>(routing_id));
}

uint32_t Message::PayloadSizeFromHeader(const char* data) {
  uint32_t size;
  // Copied rather than cast, because a header in a stream can start at an odd address, such as
  // byte 23.
  std::memcpy(&size, data, sizeof(size));
  return size;
}

bool Message::WriteFileDescriptor(int fd) {
  if (descriptors_.size() >= kMaxDescriptorsPerMessage || fd < 0) return false;
  int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return false;
  // The index is the list's size before the new entry joins: 0 for the first attachment, 1 for the
  // second. If the write fails, the duplicate is closed and the list stays as it was.
  if (!WriteUInt32(static_cast<uint32_t>(descriptors_.size()))) {
    ::close(copy);
    return false;
  }
  descriptors_.push_back(copy);
  return true;
}

bool Message::ReadFileDescriptor(PickleIterator* iter, int* fd) const {
  uint32_t index;
  // The index comes from the peer, so it is checked against the list. The last test refuses the -1
  // left by a failed duplicate.
  if (!iter->ReadUInt32(&index) || index >= descriptors_.size() || descriptors_[index] < 0)
    return false;
  int copy = ::fcntl(descriptors_[index], F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return false;
  *fd = copy;
  return true;
}

void Message::AdoptFileDescriptors(std::vector<int> fds) {
  CloseDescriptors();
  descriptors_ = std::move(fds);
}

}  // namespace IPC
