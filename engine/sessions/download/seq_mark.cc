/*
 * Reads the sequence number and timestamp out of RTP blocks and moves a mark by them; Set and
 * Advance check the length first, because the two readers do not.
 */
#include "engine/sessions/download/seq_mark.h"

#include "engine/transport/common/big_endian.h"

namespace ostrel {

bool HasRtpHeader(const media_manager::RTPBlock& block) {
  return block.length() >= kRtpFixedHeaderSize;
}

uint16_t rtp_sequence(const media_manager::RTPBlock& block) {
  return load_be16(block.data() + 2);
}

uint32_t rtp_timestamp(const media_manager::RTPBlock& block) {
  return load_be32(block.data() + 4);
}

bool SeqMark::Set(const media_manager::RTPBlock& block) {
  if (!HasRtpHeader(block))
    return false;
  *this = SeqMark(rtp_timestamp(block), rtp_sequence(block));
  return true;
}

bool SeqMark::Advance(const media_manager::RTPBlock& block) {
  if (!HasRtpHeader(block))
    return false;
  // The unset case skips the comparison: against the stored 0, a first packet 40000 would not
  // count as newer.
  if (is_set_ && !IsNewerRtpSequence(rtp_sequence(block), sequence_))
    return false;
  return Set(block);
}

}  // namespace ostrel
