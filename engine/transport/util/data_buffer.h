// A byte queue of fixed capacity with a read and a write offset. Control packets are encoded
// into and decoded out of one; the TCP channel moves bytes between a buffer and a socket. A
// buffer allocates once and never grows: what does not fit is refused.
#ifndef ENGINE_TRANSPORT_UTIL_DATA_BUFFER_H_
#define ENGINE_TRANSPORT_UTIL_DATA_BUFFER_H_

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace ostrel {

class DataBuffer {
 public:
  // Most bytes one SendTo or RecvFrom moves.
  static constexpr uint32_t kMaxTransfer = 1048576;

  // The capacity is `size` rounded down to a multiple of 64, plus 64.
  explicit DataBuffer(int size);
  ~DataBuffer();
  DataBuffer(const DataBuffer&) = delete;
  DataBuffer& operator=(const DataBuffer&) = delete;

  // Releases the storage; the buffer holds nothing afterwards.
  void Free();

  // Copies `count` bytes behind the pending bytes, compacting first when the free tail alone is
  // too small. Returns `count`, or 0 (nothing written) when the room is smaller than `count`.
  uint32_t Append(const void* bytes, uint32_t count);
  // Advances the read offset by `count`, never beyond the write offset.
  void Consume(uint32_t count);
  // Drops the first `count` pending bytes and moves the rest to the front. Returns the number of
  // bytes dropped.
  uint32_t Erase(uint32_t count);
  // Drops everything pending.
  void Clear() { read_offset_ = write_offset_ = 0; }

  // Sends pending bytes on a socket (never raising SIGPIPE) and consumes what was sent. Returns
  // the bytes sent in this call (0 when the socket would block), or -1 on a socket failure.
  int SendTo(int socket);
  // Reads what the socket has into the free tail. Returns the bytes received; 0 when the socket
  // has nothing now or the buffer has no free tail; -1 on a socket failure or when the peer
  // closed the connection.
  int RecvFrom(int socket);

  uint8_t* storage() const { return storage_; }
  uint32_t capacity() const { return capacity_; }
  uint32_t read_offset() const { return read_offset_; }
  uint32_t write_offset() const { return write_offset_; }
  // The first pending byte, and how many bytes are pending.
  const uint8_t* data() const { return storage_ + read_offset_; }
  uint32_t pending() const { return write_offset_ - read_offset_; }
  // Bytes that can be written without compaction, and with it.
  uint32_t free_tail() const { return capacity_ - write_offset_; }
  uint32_t room() const { return free_tail() + read_offset_; }
  // Where the next byte would be written (at most free_tail() bytes), and how to commit bytes
  // written there directly.
  uint8_t* tail() { return storage_ + write_offset_; }
  void CommitTail(uint32_t count);

 private:
  void Compact();

  uint8_t* storage_;
  uint32_t capacity_;
  uint32_t write_offset_ = 0;
  uint32_t read_offset_ = 0;
  int requested_size_;
  std::mutex send_lock_;  // held for the whole sending loop of SendTo
};

}  // namespace ostrel

#endif  // ENGINE_TRANSPORT_UTIL_DATA_BUFFER_H_
