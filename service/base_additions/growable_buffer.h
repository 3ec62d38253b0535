// A byte block that appends grow to exactly the length written so far. Used to gather a
// stream of pieces (FLV tags, encoded units) into one block.
//
// Append reallocates whenever the block is not exactly as long as the bytes that end at the
// new position: the first append replaces the initial 1024-byte block by one of the appended
// length, and each later one grows it by the appended length.
#ifndef SERVICE_BASE_ADDITIONS_GROWABLE_BUFFER_H_
#define SERVICE_BASE_ADDITIONS_GROWABLE_BUFFER_H_

#include <cstdint>

namespace base {

class GrowableBuffer {
 public:
  static constexpr uint32_t kInitialCapacity = 1024;

  GrowableBuffer();
  ~GrowableBuffer();
  GrowableBuffer(const GrowableBuffer&) = delete;
  GrowableBuffer& operator=(const GrowableBuffer&) = delete;

  // Reallocates the block to exactly `capacity` bytes, keeping what fits. A block shorter than
  // what was written cuts the position and size back to it, so size() never promises bytes
  // the block does not hold. False, with the block unchanged, when the memory is not there.
  bool Reserve(uint32_t capacity);

  // Writes `length` bytes at the position and moves it past them; returns `length`, or 0 when
  // nothing was written (the end would pass 4 GiB, null bytes, or no memory).
  uint32_t Append(const void* bytes, uint32_t length);

  uint8_t* data() const { return data_; }
  uint32_t capacity() const { return capacity_; }
  // Where the next append writes.
  uint32_t position() const { return position_; }
  // The highest position reached so far.
  uint32_t size() const { return size_; }

 private:
  uint8_t* data_ = nullptr;
  uint32_t capacity_ = 0;
  uint32_t position_ = 0;
  uint32_t size_ = 0;
};

}  // namespace base

#endif  // SERVICE_BASE_ADDITIONS_GROWABLE_BUFFER_H_
