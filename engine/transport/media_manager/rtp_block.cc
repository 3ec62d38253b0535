#include "engine/transport/media_manager/rtp_block.h"

#include <algorithm>
#include <cstring>

namespace media_manager {

RTPBlock::RTPBlock(const uint8_t* packet, uint32_t length) {
  Set(packet, length);
}

const uint8_t* RTPBlock::Set(const uint8_t* packet, uint32_t length) {
  if (packet == nullptr)
    return nullptr;
  // "as u16" first: the stored length can only be shorter than what the caller gave, so the
  // copy never reads past the caller's bytes.
  uint16_t kept = std::min(static_cast<uint16_t>(length), kCapacity);
  std::shared_ptr<uint8_t[]> buffer = std::make_shared_for_overwrite<uint8_t[]>(kCapacity);
  std::memcpy(buffer.get(), packet, kept);
  data_ = std::move(buffer);
  length_ = kept;
  return data_.get();
}

void RTPBlock::Release() {
  data_.reset();
  length_ = 0;
}

const uint8_t* RTPBlock::Data(uint16_t* length) const {
  if (empty()) {
    *length = 0;
    return nullptr;
  }
  *length = length_;
  return data_.get();
}

}  // namespace media_manager
