// The send-side bandwidth estimate of one send session: turns the receiver report blocks that
// come back from the media server into a bitrate the publisher can afford.
//
// Two figures are kept. The loss figure ramps up while the reported loss is small and backs off
// while it is large, never below what the TCP-friendly throughput equation allows; the RTT
// figure is scaled up or down by the round-trip time of every report. The estimate the
// publisher reads is the smaller of the two, and both stay between the bounds that follow from
// the stream's expected bitrate. Time always comes in as an argument, so the estimator has no
// clock of its own.
#ifndef ENGINE_TRANSPORT_RTP_TRANS_BANDWIDTH_ESTIMATION_H_
#define ENGINE_TRANSPORT_RTP_TRANS_BANDWIDTH_ESTIMATION_H_

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "engine/transport/avformat/rtcp_report_info.h"

namespace ostrel {

// Lock order: a transport's mutex is taken before `mutex_`, and `mutex_` is never held while
// another lock is taken.
class SendSideBandwidthEstimation {
 public:
  // Loss figures older than this leave the minimum window.
  static constexpr int64_t kMinimumWindowMs = 1000;
  // Round-trip times kept for the trend rule.
  static constexpr size_t kRttHistorySize = 10;
  // Reports covering fewer packets than this in all are accumulated before the loss counts.
  static constexpr int64_t kMinPacketsForLoss = 20;

  SendSideBandwidthEstimation();
  virtual ~SendSideBandwidthEstimation();
  SendSideBandwidthEstimation(const SendSideBandwidthEstimation&) = delete;
  SendSideBandwidthEstimation& operator=(const SendSideBandwidthEstimation&) = delete;

  // The estimator's input: the report blocks of one received RTCP compound, the round-trip
  // time the send session measured from it and the current time. The caller holds its
  // transport's mutex, which guards the per-source sequence numbers.
  void OnReceiverBlocks(const std::vector<avformat::RtcpReportBlock>& blocks, int64_t rtt_ms,
                        int64_t now_ms);

  // One condensed report: `fraction_lost` in 1/256 units over `packets` new packets. Takes
  // `mutex_`.
  void UpdateFromReport(uint8_t fraction_lost, int64_t rtt_ms, int64_t packets, int64_t now_ms);

  // What the send session sets and reads; each takes `mutex_`.
  void SetBounds(uint32_t min_bitrate, uint32_t max_bitrate);
  // Puts both figures at `bitrate` and forgets the minimum window and the RTT history; the loss
  // accumulators, the sequence numbers, the increase run and the times stay.
  void ResetEstimate(uint32_t bitrate);
  // The smaller of the two figures, the last fraction loss and the last round-trip time, read
  // together.
  void GetEstimate(uint32_t* bitrate, uint8_t* fraction_loss, int64_t* rtt_ms);

  uint32_t loss_bitrate();
  uint32_t rtt_bitrate();
  uint8_t last_fraction_loss();
  int64_t last_round_trip_time_ms();
  // 0 until a report changed the loss figure.
  int64_t last_receiver_block_ms();

 private:
  struct WindowEntry {
    int64_t time_ms;
    uint32_t bitrate;
  };

  // The steps below run with `mutex_` held.
  void ApplyRttRule(int64_t rtt_ms);
  void RecomputeLossEstimate(int64_t now_ms);
  void TrackMinimum(int64_t now_ms);
  uint32_t ClampToBounds(uint64_t bitrate) const;

  // Guarded by `mutex_`.
  std::deque<WindowEntry> minimum_window_;  // front: the smallest loss figure of the last second
  // 64-bit so that large sequence jumps cannot overflow the sums.
  int64_t accumulated_lost_ = 0;  // sum of fraction lost x packets since the last loss update
  int64_t accumulated_packets_ = 0;
  uint32_t loss_bitrate_ = 0;
  uint32_t min_bitrate_ = 0;
  uint32_t max_bitrate_ = 0;
  int64_t last_receiver_block_ms_ = 0;
  uint8_t last_fraction_loss_ = 0;
  int64_t last_round_trip_time_ms_ = 0;
  int64_t last_decrease_ms_ = 0;

  // Guarded by the caller's transport mutex (see OnReceiverBlocks), not by `mutex_`.
  std::map<uint32_t, uint32_t> last_extended_sequence_;  // source SSRC -> highest sequence

  std::mutex mutex_;

  // Guarded by `mutex_`.
  uint32_t rtt_bitrate_ = 0;
  std::vector<uint32_t> rtt_history_ms_;  // oldest first
  uint32_t increase_run_ = 0;
  int64_t last_increase_ms_ = 0;
};

}  // namespace ostrel

#endif  // ENGINE_TRANSPORT_RTP_TRANS_BANDWIDTH_ESTIMATION_H_
