// The receive side of one SSRC of a played stream: it tracks which sequence numbers arrived,
// lists the missing ones and asks the media server for them with generic NACKs, rebuilds lost
// packets from the XOR (payload type 127) and group (126) FEC packets, sends a receiver report
// with an SDES CNAME and a REMB about once a second, and derives the fraction lost from the
// server's sender reports.
//
// Like every session it is only touched with its transport's mutex held.
#ifndef ENGINE_TRANSPORT_RTP_TRANS_RTP_RECEIVER_SESSION_H_
#define ENGINE_TRANSPORT_RTP_TRANS_RTP_RECEIVER_SESSION_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/transport/media_manager/rtp_block.h"
#include "engine/transport/rtp_trans/received_sequence_set.h"
#include "engine/transport/rtp_trans/rtp_session.h"

namespace ostrel {

class RTPRecvSession : public RTPSession {
 public:
  // A sequence number is asked for at most this many times.
  static constexpr uint32_t kMaxNackCount = 30;
  // From this many requests on, an entry is asked for only when the random draw is even.
  static constexpr uint32_t kThrottledNackCount = 10;
  // Stored FEC packets kept at most. They normally leave as soon as the media reaches their
  // sequence number; the cap keeps a stream of unusable FEC packets from growing the queue.
  static constexpr size_t kMaxStoredFecPackets = 64;
  // A timestamp jump of this many seconds of media starts a new stream.
  static constexpr uint32_t kTimestampJumpSeconds = 20;

  // Gives a pseudo-random number for the throttled NACK retries.
  using RandomDraw = std::function<int()>;

  RTPRecvSession(RTPTrans* transport, rtcTransportConfig* config, uint32_t ssrc,
                 int payload_type);
  ~RTPRecvSession() override;

  void OnRTCP(const avformat::RtcpReportInfo& info, int64_t now_ms) override;
  void OnTimer(int64_t now_ms) override;
  void ProcessFec(const uint8_t* packet, uint32_t length, int64_t now_ms) override;
  void ProcessMedia(const uint8_t* packet, uint32_t length, int64_t now_ms) override;

  // Whether `fec` can rebuild exactly one missing member; if so the rebuilt packet (in the work
  // buffer) and its length in *rebuilt_length, else null. The group variant sets
  // *rebuilt_length to the member count when every member is present (the FEC packet is of
  // no further use).
  const uint8_t* TryMaskFec(const uint8_t* fec, uint32_t fec_length, uint32_t* rebuilt_length);
  const uint8_t* TryGroupFec(const uint8_t* fec, uint32_t fec_length, uint32_t* rebuilt_length);
  const uint8_t* RecoverFromMaskFec(uint16_t missing, const uint8_t* fec, uint32_t fec_length,
                                    uint32_t* rebuilt_length);
  const uint8_t* RecoverFromGroupFec(uint16_t missing, const uint8_t* fec, uint32_t fec_length,
                                     uint32_t* rebuilt_length);

  // The received set is not empty and `sequence` lies further ahead of its oldest entry than
  // the age limit (TrackedAgeLimit: without a configured limit, half the sequence space, so
  // the set never holds a number of the previous cycle as a duplicate of the next).
  bool OldestReceivedTooOld(uint16_t sequence) const;

  // The stream id as text, for trace lines; set by the transport when it creates the session
  // (the transport's own accessor takes its mutex, which the session already runs under).
  void set_stream_id_text(const std::string& text) { stream_id_text_ = text; }
  void set_random_draw(RandomDraw draw) { random_draw_ = std::move(draw); }

  uint64_t fec_recover() const { return fec_recover_; }
  uint64_t retrans_nack() const { return retrans_nack_; }
  uint32_t extended_highest_sequence() const { return extended_highest_sequence_; }
  int64_t last_sr_time_ms() const { return last_sr_time_ms_; }
  size_t stored_fec_count() const { return stored_fec_.size(); }
  bool IsListed(uint16_t sequence) const { return sequence_list_.count(sequence) != 0; }
  bool HasArrived(uint16_t sequence) const { return pkt_history_[sequence] != 0; }

 private:
  struct StoredFec {
    std::unique_ptr<uint8_t[]> data;
    uint16_t length = 0;
  };
  // What one FEC packet tells about its members; empty when it is not usable.
  struct FecGroup {
    uint16_t base = 0;
    uint32_t step = 1;
    uint32_t count = 0;
    uint32_t mask = 0;  // XOR FEC only
    bool is_mask = false;
  };

  // Marks a rebuilt packet as arrived, keeps a copy for the rest of this round and hands it
  // to the transport.
  void HandOver(const uint8_t* rebuilt, uint32_t length);
  // A member for a rebuild: a packet rebuilt earlier in this round, else the packet cache's.
  // `block` keeps the cached bytes alive.
  const uint8_t* FindMember(uint16_t sequence, media_manager::RTPBlock* block, uint16_t* length);
  // Stores a copy of an FEC packet that cannot be used yet, dropping the oldest when full.
  void StoreFec(const uint8_t* fec, uint32_t length);
  // Removes stored FEC packet `index`, keeping its buffer for the next one.
  void DropStoredFec(size_t index);
  // Walks the stored FEC packets after media packet `sequence` arrived; the rebuilt packet or
  // null.
  const uint8_t* TryStoredFec(uint16_t sequence, uint32_t* rebuilt_length);
  // The rebuild common to both formats: the work buffer is prepared by the caller with the
  // recovery fields; the members other than `missing` are XORed in.
  const uint8_t* Rebuild(uint16_t missing, const FecGroup& group, const uint8_t* fec,
                         uint32_t fec_length, uint32_t header_size, uint32_t recovery_length,
                         uint8_t recovery_type, uint32_t recovery_timestamp,
                         uint32_t* rebuilt_length);
  void DropOldNackEntries();
  void DropOldestNack(const char* tag);
  void ScanNacks(int64_t now_ms);
  void SendReceiverReport(int64_t now_ms);
  void SendRemb();
  uint16_t OldestReceived() const;

  std::string stream_id_text_;
  RandomDraw random_draw_;
  ReceivedSequenceSet received_;
  // At most kMaxStoredFecPackets, oldest first. Buffers of FEC packets that left wait in
  // spare_fec_buffers_ for the next one, so storing a FEC packet allocates nothing once the
  // store has been full.
  std::vector<StoredFec> stored_fec_;
  std::vector<std::unique_ptr<uint8_t[]>> spare_fec_buffers_;
  // Packets rebuilt while handling the current packet. The transport hands them to the play
  // session (which caches them) only after its mutex is released, so a rebuild that needs one
  // of them as a member finds it here.
  std::vector<std::vector<uint8_t>> recovered_in_round_;
  int64_t last_rr_time_ms_ = 0;
  int64_t last_remb_time_ms_ = 0;
  int64_t last_nack_scan_time_ms_ = 0;
  uint64_t fec_recover_ = 0;
  uint64_t retrans_nack_ = 0;
  uint32_t extended_highest_sequence_ = 0;
  int64_t last_sr_time_ms_ = 0;
  std::unique_ptr<uint8_t[]> pkt_history_;  // 65536 bytes
  std::map<uint32_t, uint32_t> sr_history_;
  uint32_t last_rtp_timestamp_ = 0;
};

}  // namespace ostrel

#endif  // ENGINE_TRANSPORT_RTP_TRANS_RTP_RECEIVER_SESSION_H_
