// Reorders the received RTP packets of one medium for the play session's data-callback thread.
#ifndef ENGINE_SESSIONS_DOWNLOAD_JETTER_BUFFER_H_
#define ENGINE_SESSIONS_DOWNLOAD_JETTER_BUFFER_H_

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <queue>
#include <set>
#include <vector>

#include "engine/sessions/download/seq_mark.h"
#include "engine/transport/media_manager/rtp_block.h"

namespace ostrel {

// The network thread puts packets in with SetRTPPacket, the data-callback thread takes them out
// in sequence order with GetRTPPacket. While a sequence number is missing the buffer holds the
// packets after it back, in case a retransmission fills the hole, but never longer than the
// buffer duration of media time (measured on the packets' own RTP timestamps, so the buffer
// needs no clock). Packets older than the last one handed out are dropped.
//
// Every call takes the buffer's own mutex for its whole length, so the two threads may call
// concurrently.
class JitterBuffer {
 public:
  // Above this many queued packets the buffer starts again from its next packet.
  static constexpr size_t kMaxQueuedPackets = 5000;

  JitterBuffer();
  ~JitterBuffer();
  JitterBuffer(const JitterBuffer&) = delete;
  JitterBuffer& operator=(const JitterBuffer&) = delete;

  // How long packets are held back while a hole is open, in milliseconds (0 on construction:
  // nothing is held).
  void SetBufferDuration(uint32_t milliseconds);
  // The RTP clock rate of the medium in Hz; 0 (on construction) means not configured, and
  // packets given then are dropped.
  void SetTimeBase(uint32_t hertz);

  // Takes over one received RTP packet.
  void SetRTPPacket(media_manager::RTPBlock block);
  // The next packet in sequence order when it may go out now, else none.
  std::optional<media_manager::RTPBlock> GetRTPPacket();
  // Drops every queued packet and forgets the holes, for a reconnect or protocol switch. The
  // next packet starts the buffer again. The last packet handed out stays remembered, so older
  // packets stay unwanted; the buffer duration, the time base and the statistics stay too.
  void Reset();

  uint32_t buffer_duration() const;
  uint32_t time_base() const;
  size_t queued_count() const;
  // Sequence numbers noticed missing that may still arrive.
  size_t missing_count() const;
  // The largest buffer, in milliseconds, that a dropped late packet would have needed.
  uint32_t largest_need() const;
  // Late packets dropped whose need was at most the buffer duration, and those beyond it.
  uint64_t late_drops_within() const;
  uint64_t late_drops_beyond() const;

 private:
  enum State { kIdle = 0, kRunning = 1, kClosed = 2 };

  struct QueuedPacket {
    uint16_t sequence;
    uint32_t timestamp;
    media_manager::RTPBlock block;
  };
  // The priority queue keeps its greatest element on top; "greater" is "older" here.
  struct NewerBelow {
    bool operator()(const QueuedPacket& a, const QueuedPacket& b) const {
      return IsNewerRtpSequence(a.sequence, b.sequence);
    }
  };
  struct OlderFirst {
    bool operator()(uint16_t a, uint16_t b) const { return IsNewerRtpSequence(b, a); }
  };

  void AcceptRunning(const media_manager::RTPBlock& block, uint16_t sequence,
                     uint32_t timestamp);
  void TakeNext(std::optional<media_manager::RTPBlock>* result);
  void GiveUpPassedHoles();
  void ResetLocked();
  // Milliseconds of media time in `ticks` of the time base.
  uint32_t MillisecondsOf(uint32_t ticks) const;
  // After the complete mark reached the oldest missing number or the set changed: the mark
  // points at that number, or at the newest packet once nothing is missing.
  void PointCompleteAtOldestMissing();

  mutable std::mutex mutex_;
  // All below guarded by mutex_.
  std::priority_queue<QueuedPacket, std::vector<QueuedPacket>, NewerBelow> queue_;
  std::set<uint16_t, OlderFirst> missing_;
  State state_ = kIdle;
  // Every packet up to this one arrived or was given up.
  SeqMark complete_;
  // The newest packet received.
  SeqMark newest_;
  // The last packet handed out.
  SeqMark out_;
  uint32_t buffer_duration_ = 0;
  uint32_t time_base_ = 0;
  uint32_t largest_need_ = 0;
  uint64_t late_drops_within_ = 0;
  uint64_t late_drops_beyond_ = 0;
};

}  // namespace ostrel

#endif  // ENGINE_SESSIONS_DOWNLOAD_JETTER_BUFFER_H_
