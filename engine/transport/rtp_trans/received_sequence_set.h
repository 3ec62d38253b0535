// The sequence numbers a receive session has taken in, for telling duplicates apart: one bit
// per 16-bit sequence number, so adding, testing and dropping a number allocate nothing and cost
// a few instructions per packet. The set orders its entries the way the receive session ages
// them: relative to the newest entry, the oldest is the first one met walking up from just
// after the newest, wrapping at 65535. The set is bounded by the sequence space itself.
#ifndef ENGINE_TRANSPORT_RTP_TRANS_RECEIVED_SEQUENCE_SET_H_
#define ENGINE_TRANSPORT_RTP_TRANS_RECEIVED_SEQUENCE_SET_H_

#include <array>
#include <cstddef>
#include <cstdint>

namespace ostrel {

class ReceivedSequenceSet {
 public:
  ReceivedSequenceSet();

  bool Contains(uint16_t sequence) const {
    return (bits_[sequence >> 6] >> (sequence & 63) & 1) != 0;
  }
  // Adds `sequence`, which must not be in the set yet; it becomes the newest entry when it is
  // newer than the newest one in wrap-around order (or the set was empty).
  void Insert(uint16_t sequence);
  // Drops the oldest entry; nothing when the set is empty.
  void EraseOldest();
  void Clear();

  bool empty() const { return count_ == 0; }
  size_t size() const { return count_; }
  // Only meaningful while the set is not empty.
  uint16_t newest() const { return newest_; }
  uint16_t oldest() const { return oldest_; }

 private:
  // Position of `sequence` on the walk that starts just after the newest entry.
  uint16_t WalkPosition(uint16_t sequence) const {
    return static_cast<uint16_t>(sequence - newest_ - 1);
  }
  // The first entry at or after `start`, wrapping; the set must not be empty.
  uint16_t FirstFrom(uint16_t start) const;

  static constexpr size_t kWords = 65536 / 64;
  std::array<uint64_t, kWords> bits_;
  size_t count_ = 0;
  uint16_t newest_ = 0;
  uint16_t oldest_ = 0;
};

}  // namespace ostrel

#endif  // ENGINE_TRANSPORT_RTP_TRANS_RECEIVED_SEQUENCE_SET_H_
