// One block of malloc storage with its size, freed with its owner. Contents are undefined
// until written.
#ifndef SERVICE_BASE_ADDITIONS_SCOPED_BUFFER_H_
#define SERVICE_BASE_ADDITIONS_SCOPED_BUFFER_H_

#include <cstdint>

namespace base {

class ScopedBuffer {
 public:
  // Empty: no block, size 0.
  ScopedBuffer();
  // A zero size is a programming error: it fails a check and leaves the buffer empty.
  explicit ScopedBuffer(uint32_t buffer_size);
  virtual ~ScopedBuffer();
  ScopedBuffer(const ScopedBuffer&) = delete;
  ScopedBuffer& operator=(const ScopedBuffer&) = delete;

  // Frees the old block and takes a new one of `buffer_size` bytes; 0 leaves the buffer empty.
  void Reset(uint32_t buffer_size);

  uint8_t* data() const { return data_; }
  uint32_t size() const { return size_; }

 private:
  void Free();

  uint8_t* data_ = nullptr;
  uint32_t size_ = 0;
};

}  // namespace base

#endif  // SERVICE_BASE_ADDITIONS_SCOPED_BUFFER_H_
