// The byte buffer that carries every captured picture and sample and every encoded unit
// between the media threads. References may be taken and dropped on any thread; the last one
// deletes the buffer there. The bytes themselves are not locked: a buffer is written by its
// maker before it is handed on and only read afterwards.
#ifndef SERVICE_MEDIA_BASE_BUFFER_H_
#define SERVICE_MEDIA_BASE_BUFFER_H_

#include <cstdint>

#include "base/memory/ref_counted.h"
#include "service/media/base/size.h"

namespace media {

class Buffer : public base::RefCountedThreadSafe<Buffer> {
 public:
  // No storage: data() is null and size() 0.
  static scoped_refptr<Buffer> CreateEmpty();
  // `size` bytes, contents undefined. A zero size is a programming error: it fails a check
  // and gives an empty buffer.
  static scoped_refptr<Buffer> Create(uint32_t size);
  // A copy of the bytes; size 0 gives an empty buffer without an allocation.
  static scoped_refptr<Buffer> CopyFrom(const uint8_t* data, uint32_t size);
  // The same in 16-byte aligned storage, for the SIMD converters and encoders.
  static scoped_refptr<Buffer> CopyFromAligned(const uint8_t* data, uint32_t size);
  // Room for one packed I420 picture of `coded_size` (VideoFrame::AllocationSize), contents
  // undefined. Empty when the picture has no pixels or would not fit in 32 bits.
  static scoped_refptr<Buffer> CreateForVideoFrame(const gfx::Size& coded_size);

  // Null exactly when size() is 0.
  uint8_t* data() const { return data_; }
  uint32_t size() const { return size_; }

 protected:
  friend class base::RefCountedThreadSafe<Buffer>;

  // A null `data` makes an empty buffer whatever `size` says.
  Buffer(uint8_t* data, uint32_t size);
  virtual ~Buffer();

 private:
  uint8_t* const data_;
  const uint32_t size_;
};

}  // namespace media

#endif  // SERVICE_MEDIA_BASE_BUFFER_H_
