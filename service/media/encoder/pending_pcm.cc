#include "service/media/encoder/pending_pcm.h"

#include <algorithm>

namespace media {

PendingPcm::PendingPcm() = default;

PendingPcm::~PendingPcm() = default;

void PendingPcm::TakeFrames(const scoped_refptr<Buffer>& pcm, size_t frame_bytes,
                            const std::function<void(const uint8_t* frame)>& encode) {
  if (frame_bytes == 0)
    return;
  const uint8_t* in = pcm && pcm->size() > 0 ? pcm->data() : nullptr;
  size_t left = in ? pcm->size() : 0;
  if (!pending_.empty()) {
    // Complete the frame the pending bytes began (they hold whole frames too when the frame
    // size changed since they were kept), and hand over what they hold whole.
    const size_t begun = pending_.size() % frame_bytes;
    const size_t fill = begun == 0 ? 0 : std::min(left, frame_bytes - begun);
    pending_.insert(pending_.end(), in, in + fill);
    in += fill;
    left -= fill;
    size_t offset = 0;
    for (; offset + frame_bytes <= pending_.size(); offset += frame_bytes)
      encode(pending_.data() + offset);
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(offset));
    // Bytes still pending mean the packet ran out before their frame was whole.
    if (!pending_.empty())
      return;
  }
  for (; left >= frame_bytes; in += frame_bytes, left -= frame_bytes)
    encode(in);
  pending_.assign(in, in + left);
}

}  // namespace media
