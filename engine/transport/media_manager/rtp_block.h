// One stored RTP packet: the unit of the packet caches and of the jitter buffers.
#ifndef ENGINE_TRANSPORT_MEDIA_MANAGER_RTP_BLOCK_H_
#define ENGINE_TRANSPORT_MEDIA_MANAGER_RTP_BLOCK_H_

#include <cstdint>
#include <memory>

namespace media_manager {

// A value that holds up to 2048 bytes of one packet. Copies share the bytes, and the bytes of
// a block are never written once stored: Set gives the block a new buffer instead of filling
// the old one. That is what makes a cache lookup safe across threads. A reader gets a copy of
// the slot's block under the cache lock; the writer may then drop the slot (or overwrite it
// with another block) while the reader still reads, because the reader's copy keeps the old
// bytes alive and nobody changes them. The last copy to go frees the buffer.
class RTPBlock {
 public:
  static constexpr uint16_t kCapacity = 2048;

  RTPBlock() = default;
  // A copy of the first min(length as u16, 2048) bytes of `packet`; empty for no packet.
  RTPBlock(const uint8_t* packet, uint32_t length);

  // Replaces the block's bytes by a copy of the first min(length as u16, 2048) bytes of
  // `packet` in a new buffer and returns it; for no packet returns null and changes nothing.
  const uint8_t* Set(const uint8_t* packet, uint32_t length);
  // Drops this block's share of the bytes; the block is empty afterwards.
  void Release();

  // The bytes and their length, or null and 0 when the block is empty.
  const uint8_t* Data(uint16_t* length) const;

  bool empty() const { return length_ == 0 || data_ == nullptr; }
  uint16_t length() const { return empty() ? 0 : length_; }
  uint16_t capacity() const { return kCapacity; }
  const uint8_t* data() const { return empty() ? nullptr : data_.get(); }

 private:
  std::shared_ptr<const uint8_t[]> data_;
  uint16_t length_ = 0;
};

}  // namespace media_manager

#endif  // ENGINE_TRANSPORT_MEDIA_MANAGER_RTP_BLOCK_H_
