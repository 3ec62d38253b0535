// A position in an RTP stream (timestamp and sequence number) and the wrap-around order of
// 16-bit sequence numbers that the jitter buffer sorts by.
#ifndef ENGINE_SESSIONS_DOWNLOAD_SEQ_MARK_H_
#define ENGINE_SESSIONS_DOWNLOAD_SEQ_MARK_H_

#include <cstdint>

#include "engine/transport/common/rtp_sequence_order.h"
#include "engine/transport/media_manager/rtp_block.h"

namespace ostrel {

// Bytes of the fixed RTP header; a block shorter than this carries no header to read.
constexpr uint16_t kRtpFixedHeaderSize = 12;

// Whether the block holds at least a fixed RTP header.
bool HasRtpHeader(const media_manager::RTPBlock& block);
// Sequence number (bytes 2-3) and timestamp (bytes 4-7) in network byte order; the block must
// hold an RTP header.
uint16_t rtp_sequence(const media_manager::RTPBlock& block);
uint32_t rtp_timestamp(const media_manager::RTPBlock& block);

// A mark starts unset. Sequence number 0 is an ordinary position of a stream (every 65536th
// packet has it), so whether the mark was ever set is kept apart from its value.
class SeqMark {
 public:
  SeqMark() = default;
  SeqMark(uint32_t timestamp, uint16_t sequence)
      : timestamp_(timestamp), sequence_(sequence), is_set_(true) {}

  // Takes the block's timestamp and sequence number; false (and no change) for a block
  // without an RTP header.
  bool Set(const media_manager::RTPBlock& block);
  // Takes them only when the mark is unset or the block's sequence number is newer than the
  // mark's; returns whether the mark moved.
  bool Advance(const media_manager::RTPBlock& block);
  // Moves to another sequence number and keeps the timestamp.
  void set_sequence(uint16_t sequence) {
    sequence_ = sequence;
    is_set_ = true;
  }
  void Clear() { *this = SeqMark(); }

  uint32_t timestamp() const { return timestamp_; }
  uint16_t sequence() const { return sequence_; }
  bool is_set() const { return is_set_; }

  bool operator==(const SeqMark& other) const = default;

 private:
  uint32_t timestamp_ = 0;
  uint16_t sequence_ = 0;
  bool is_set_ = false;
};

}  // namespace ostrel

#endif  // ENGINE_SESSIONS_DOWNLOAD_SEQ_MARK_H_
