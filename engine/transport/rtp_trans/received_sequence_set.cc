#include "engine/transport/rtp_trans/received_sequence_set.h"

#include "engine/transport/common/rtp_sequence_order.h"

namespace ostrel {

ReceivedSequenceSet::ReceivedSequenceSet() { bits_.fill(0); }

void ReceivedSequenceSet::Insert(uint16_t sequence) {
  bits_[sequence >> 6] |= uint64_t{1} << (sequence & 63);
  if (count_++ == 0) {
    newest_ = oldest_ = sequence;
    return;
  }
  if (IsNewerRtpSequence(sequence, newest_)) {
    // The walk now starts after `sequence`. Entries that lay between the old newest and it
    // (possible only after a jump of the stream) move from the start of the walk to its end;
    // every other entry keeps its place.
    const uint16_t span = static_cast<uint16_t>(sequence - newest_);
    const bool oldest_moves = WalkPosition(oldest_) < span;
    newest_ = sequence;
    if (oldest_moves)
      oldest_ = FirstFrom(static_cast<uint16_t>(sequence + 1));
    return;
  }
  if (WalkPosition(sequence) < WalkPosition(oldest_))
    oldest_ = sequence;
}

void ReceivedSequenceSet::EraseOldest() {
  if (count_ == 0)
    return;
  bits_[oldest_ >> 6] &= ~(uint64_t{1} << (oldest_ & 63));
  if (--count_ != 0)
    oldest_ = FirstFrom(static_cast<uint16_t>(oldest_ + 1));
}

void ReceivedSequenceSet::Clear() {
  bits_.fill(0);
  count_ = 0;
}

uint16_t ReceivedSequenceSet::FirstFrom(uint16_t start) const {
  size_t word = start >> 6;
  uint64_t bits = bits_[word] & (~uint64_t{0} << (start & 63));
  // One more word than the set has: the last one is the first word again, whole, for the
  // entries below `start` in it.
  for (size_t i = 0; i <= kWords; ++i) {
    if (bits != 0)
      return static_cast<uint16_t>(word * 64 + static_cast<size_t>(__builtin_ctzll(bits)));
    word = (word + 1) % kWords;
    bits = bits_[word];
  }
  return newest_;
}

}  // namespace ostrel
