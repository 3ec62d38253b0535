// The one kind of media::Buffer: it owns storage from malloc or from the aligned allocation
// and gives it back the same way.
#ifndef SERVICE_MEDIA_BASE_SIMPLE_BUFFER_H_
#define SERVICE_MEDIA_BASE_SIMPLE_BUFFER_H_

#include <cstdint>

#include "service/media/base/buffer.h"

namespace media {

class SimpleBuffer : public Buffer {
 public:
  // Takes `data` (null for none): base::AlignedAlloc storage when `aligned`, malloc otherwise.
  SimpleBuffer(uint8_t* data, uint32_t size, bool aligned);

  bool aligned() const { return aligned_; }

 private:
  ~SimpleBuffer() override;

  const bool aligned_;
};

}  // namespace media

#endif  // SERVICE_MEDIA_BASE_SIMPLE_BUFFER_H_
