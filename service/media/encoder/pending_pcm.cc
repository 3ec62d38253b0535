#include "service/media/encoder/pending_pcm.h"

#include <cstring>
#include <vector>

namespace media {

PendingPcm::PendingPcm() : pending_(Buffer::CreateEmpty()) {}

PendingPcm::~PendingPcm() = default;

void PendingPcm::TakeFrames(const scoped_refptr<Buffer>& pcm, size_t frame_bytes,
                            const std::function<void(const uint8_t* frame)>& encode) {
  if (frame_bytes == 0)
    return;
  const uint32_t added = pcm ? pcm->size() : 0;
  std::vector<uint8_t> work(static_cast<size_t>(pending_->size()) + added);
  if (pending_->size() > 0)
    std::memcpy(work.data(), pending_->data(), pending_->size());
  if (added > 0)
    std::memcpy(work.data() + pending_->size(), pcm->data(), added);
  size_t offset = 0;
  for (; offset + frame_bytes <= work.size(); offset += frame_bytes)
    encode(work.data() + offset);
  pending_ = Buffer::CopyFrom(work.data() + offset, static_cast<uint32_t>(work.size() - offset));
}

}  // namespace media
