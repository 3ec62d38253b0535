// PCM bytes carried from one packet to the next, so that packets of any length make whole
// encoder frames.
#ifndef SERVICE_MEDIA_ENCODER_PENDING_PCM_H_
#define SERVICE_MEDIA_ENCODER_PENDING_PCM_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "base/memory/ref_counted.h"
#include "service/media/base/buffer.h"

namespace media {

class PendingPcm {
 public:
  PendingPcm();
  ~PendingPcm();

  // Hands each whole frame of `frame_bytes` of the pending bytes followed by `pcm` (may be
  // null) to `encode`, in order, and keeps the rest for the next call. A frame size of 0
  // takes nothing and keeps nothing. A frame that lies whole inside `pcm` is handed over where
  // it lies; only a frame that spans two packets is put together in the pending bytes, whose
  // storage is kept from call to call (about a hundred packets a second reach here).
  void TakeFrames(const scoped_refptr<Buffer>& pcm, size_t frame_bytes,
                  const std::function<void(const uint8_t* frame)>& encode);

  uint32_t size() const { return static_cast<uint32_t>(pending_.size()); }

 private:
  std::vector<uint8_t> pending_;
};

}  // namespace media

#endif  // SERVICE_MEDIA_ENCODER_PENDING_PCM_H_
