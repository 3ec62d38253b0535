#include "engine/transport/util/data_buffer.h"

#include <errno.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

#include "engine/transport/log/log.h"

namespace ostrel {

namespace {

constexpr uint32_t kCapacityGranule = 64;

uint32_t CapacityFor(int size) {
  // A negative size is taken as 0 rather than wrapping into an enormous capacity.
  uint32_t requested = size > 0 ? static_cast<uint32_t>(size) : 0;
  return requested / kCapacityGranule * kCapacityGranule + kCapacityGranule;
}

bool IsTransient(int error) {
  return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

}  // namespace

// std::mutex cannot fail to initialise, so the send lock needs no failure path here.
DataBuffer::DataBuffer(int size)
    : storage_(nullptr), capacity_(CapacityFor(size)), requested_size_(size) {
  storage_ = new uint8_t[capacity_];
}

DataBuffer::~DataBuffer() { Free(); }

void DataBuffer::Free() {
  delete[] storage_;
  storage_ = nullptr;
  // Without storage there is no room: every later Append is refused instead of writing through
  // a null pointer.
  capacity_ = 0;
  read_offset_ = write_offset_ = 0;
}

void DataBuffer::Compact() {
  uint32_t count = pending();
  if (read_offset_ > 0 && count > 0) std::memmove(storage_, storage_ + read_offset_, count);
  write_offset_ = count;
  read_offset_ = 0;
}

uint32_t DataBuffer::Append(const void* bytes, uint32_t count) {
  if (count == 0) return 0;
  if (bytes == nullptr || room() < count) return 0;
  if (free_tail() < count) Compact();
  std::memcpy(storage_ + write_offset_, bytes, count);
  write_offset_ += count;
  return count;
}

void DataBuffer::Consume(uint32_t count) { read_offset_ += std::min(count, pending()); }

uint32_t DataBuffer::Erase(uint32_t count) {
  if (count == 0) return 0;
  uint32_t before = pending();
  if (count < before) {
    uint32_t rest = before - count;
    std::memmove(storage_, storage_ + read_offset_ + count, rest);
    write_offset_ = rest;
    read_offset_ = 0;
    return count;
  }
  read_offset_ = write_offset_ = 0;
  return before;
}

void DataBuffer::CommitTail(uint32_t count) { write_offset_ += std::min(count, free_tail()); }

int DataBuffer::SendTo(int socket) {
  std::lock_guard<std::mutex> lock(send_lock_);
  uint32_t end = write_offset_ - read_offset_ > kMaxTransfer ? read_offset_ + kMaxTransfer
                                                              : write_offset_;
  int total = 0;
  while (read_offset_ < end) {
    // MSG_NOSIGNAL: a peer that has gone away is a failed send, not the end of the process.
    ssize_t sent = send(socket, storage_ + read_offset_, end - read_offset_, MSG_NOSIGNAL);
    if (sent > 0) {
      read_offset_ += static_cast<uint32_t>(sent);
      total += static_cast<int>(sent);
    } else if (sent == 0 || IsTransient(errno)) {
      break;
    } else {
      return -1;
    }
  }
  return total;
}

int DataBuffer::RecvFrom(int socket) {
  if (socket < 0 || storage_ == nullptr) {
    OSTREL_LOGE("error fd or buffer null");
    return -1;
  }
  int readable = 0;
  if (ioctl(socket, FIONREAD, &readable) < 0) {
    if (IsTransient(errno)) return 0;
    OSTREL_LOGE("ioctl error");
    return -1;
  }
  // Asking for one byte when nothing is reported readable tells a closed peer from an idle one.
  int64_t amount = readable > 0 ? readable : 1;
  amount = std::min<int64_t>(amount, kMaxTransfer);
  amount = std::min<int64_t>(
      amount, static_cast<int64_t>(requested_size_) - write_offset_ + read_offset_);
  amount = std::min<int64_t>(amount, free_tail());
  // No space is not a closed peer: leave the bytes in the socket until the caller makes room.
  if (amount <= 0) return 0;

  ssize_t received = recv(socket, storage_ + write_offset_, static_cast<size_t>(amount), 0);
  if (received < 0) return IsTransient(errno) ? 0 : -1;
  if (received == 0) {
    OSTREL_LOGW("read 0 bytes");
    return -1;
  }
  write_offset_ += static_cast<uint32_t>(received);
  return static_cast<int>(received);
}

}  // namespace ostrel
