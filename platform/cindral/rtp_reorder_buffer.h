// Puts one channel's RTP packets back into sequence order before they are depacketized. A
// packet that arrives in order passes straight through; behind a gap the later packets wait
// for the missing ones at most `max_wait_ms` (or until the buffer holds `capacity` packets),
// and then the gap is given up. A packet arriving after its place was given up is late and
// dropped; the decoder's statistics count it. Pure logic: the caller passes the time.
#ifndef PLATFORM_CINDRAL_RTP_REORDER_BUFFER_H_
#define PLATFORM_CINDRAL_RTP_REORDER_BUFFER_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <utility>
#include <vector>

namespace cindral {

struct BufferedRtpPacket {
  std::vector<uint8_t> data;
  uint16_t sequence_number = 0;
  uint32_t ssrc = 0;
  int64_t arrival_ms = 0;
  int mark = 0;  // the owner's, carried along
};

class RtpReorderBuffer {
 public:
  enum class InsertResult { kQueued, kDuplicate, kLate };
  struct InsertOutcome {
    InsertResult result = InsertResult::kQueued;
    // For a late packet: how long after its place was given up it came.
    int64_t late_by_ms = 0;
  };

  // A jump of more than this many sequence numbers, or a new SSRC, is a new stream (the sender
  // restarts its numbering when it restarts), not a loss.
  static constexpr int64_t kRestartDistance = 3000;

  // The stream's first packets are held this long (at most the wait) before anything goes on,
  // so that packets which overtook the very first ones do not cost the opening key frame.
  static constexpr int64_t kStartHoldMs = 50;

  RtpReorderBuffer(size_t capacity, int64_t max_wait_ms);
  RtpReorderBuffer(const RtpReorderBuffer&) = delete;
  RtpReorderBuffer& operator=(const RtpReorderBuffer&) = delete;

  InsertOutcome Insert(BufferedRtpPacket packet, int64_t now_ms);
  // The packets that may go on now, in order.
  std::vector<BufferedRtpPacket> PopReady(int64_t now_ms);

  size_t held_count() const { return held_.size(); }
  // Sequence numbers given up so far.
  int64_t skipped_count() const { return skipped_count_; }

 private:
  void Restart(int64_t new_next);
  void RememberSkipped(int64_t from, int64_t to, int64_t now_ms);

  const size_t capacity_;
  const int64_t max_wait_ms_;
  bool started_ = false;
  bool released_any_ = false;
  int64_t start_arrival_ms_ = 0;
  uint32_t ssrc_ = 0;
  int64_t next_ = 0;  // unwrapped sequence number expected next
  std::map<int64_t, BufferedRtpPacket> held_;
  std::vector<BufferedRtpPacket> released_by_restart_;
  // Recently given-up places and when, to tell a late packet from a duplicate.
  std::deque<std::pair<int64_t, int64_t>> skipped_;
  int64_t skipped_count_ = 0;
};

}  // namespace cindral

#endif  // PLATFORM_CINDRAL_RTP_REORDER_BUFFER_H_
