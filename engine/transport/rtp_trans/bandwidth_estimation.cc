#include "engine/transport/rtp_trans/bandwidth_estimation.h"

#include <algorithm>

#include "engine/transport/rtp_trans/tfrc.h"

namespace ostrel {

namespace {

// Loss in 1/256 units: up to about 2 % the figure grows, from about 10 % it backs off, and in
// between it holds.
constexpr uint8_t kMaxLossForIncrease = 5;
constexpr uint8_t kMaxLossForHold = 26;
// A pause in the growth longer than this starts the accelerating run again from its slow end.
constexpr int64_t kIncreaseRunGapMs = 2000;
constexpr uint32_t kIncreaseRunLimit = 100;
constexpr uint64_t kBaseIncreasePercent = 8;
constexpr uint64_t kMaxIncreasePercent = 30;
// A decrease waits this long beyond one round trip, so that the reports reflect the last one.
constexpr int64_t kDecreaseIntervalExtraMs = 300;

}  // namespace

SendSideBandwidthEstimation::SendSideBandwidthEstimation() = default;

SendSideBandwidthEstimation::~SendSideBandwidthEstimation() = default;

void SendSideBandwidthEstimation::OnReceiverBlocks(
    const std::vector<avformat::RtcpReportBlock>& blocks, int64_t rtt_ms, int64_t now_ms) {
  if (blocks.empty()) {
    return;
  }
  // 64-bit sums: one block may claim a jump of up to 2^31 packets, and 255 times that does not
  // fit 32 bits.
  int64_t weighted_lost = 0;
  int64_t packets = 0;
  for (const avformat::RtcpReportBlock& block : blocks) {
    int64_t new_packets = 0;
    auto stored = last_extended_sequence_.find(block.source_ssrc);
    if (stored != last_extended_sequence_.end()) {
      new_packets = static_cast<int32_t>(block.extended_highest_sequence - stored->second);
    }
    weighted_lost += new_packets * block.fraction_lost;
    packets += new_packets;
    last_extended_sequence_[block.source_ssrc] = block.extended_highest_sequence;
  }
  int64_t fraction = 0;
  if (packets != 0) {
    fraction = (weighted_lost + packets / 2) / packets;
    // Sequence numbers that jumped backwards can push the weighted mean out of the fraction's
    // range on either side; such a report says nothing usable.
    if (fraction > 255 || fraction < 0) {
      return;
    }
  }
  UpdateFromReport(static_cast<uint8_t>(fraction), rtt_ms, packets, now_ms);
}

void SendSideBandwidthEstimation::UpdateFromReport(uint8_t fraction_lost, int64_t rtt_ms,
                                                   int64_t packets, int64_t now_ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  last_round_trip_time_ms_ = rtt_ms;
  rtt_history_ms_.push_back(static_cast<uint32_t>(rtt_ms));
  while (rtt_history_ms_.size() > kRttHistorySize) {
    rtt_history_ms_.erase(rtt_history_ms_.begin());
  }
  ApplyRttRule(rtt_ms);

  if (packets > 0) {
    accumulated_packets_ += packets;
    accumulated_lost_ += fraction_lost * packets;
    // A loss fraction over a handful of packets is mostly noise: wait for more.
    if (accumulated_packets_ < kMinPacketsForLoss) {
      return;
    }
    last_fraction_loss_ = static_cast<uint8_t>(accumulated_lost_ / accumulated_packets_);
    accumulated_lost_ = 0;
    accumulated_packets_ = 0;
  }
  last_receiver_block_ms_ = now_ms;
  RecomputeLossEstimate(now_ms);
}

void SendSideBandwidthEstimation::ApplyRttRule(int64_t rtt_ms) {
  if (rtt_ms < 0) {
    return;
  }
  // Products in 64 bits: with bounds near the top of the 32-bit range, x * 21 would wrap.
  uint64_t x = rtt_bitrate_;
  if (rtt_ms > 1000) {
    x = x / 2;
  }
  if (rtt_ms > 500) {
    x = x * 8 / 10;
  } else if (rtt_ms > 400) {
    x = x * 9 / 10;
  } else if (rtt_ms > 120) {
    // In the middle band only the trend counts: a falling round-trip time means queues drain.
    if (rtt_history_ms_.size() == kRttHistorySize) {
      int64_t older = 0;
      int64_t newer = 0;
      for (size_t i = 0; i < kRttHistorySize; ++i) {
        const int64_t entry = static_cast<int32_t>(rtt_history_ms_[i]);
        if (i < kRttHistorySize / 2) {
          older += entry;
        } else {
          newer += entry;
        }
      }
      if (newer < older) {
        x = x * 21 / 20;
      } else if (newer > older * 12 / 10) {
        x = x * 19 / 20;
      }
    }
  } else if (rtt_ms > 80) {
    x = x * 15 / 14;
  } else if (rtt_ms > 0) {
    x = x * 10 / 9;
  }
  rtt_bitrate_ = ClampToBounds(x);
}

void SendSideBandwidthEstimation::RecomputeLossEstimate(int64_t now_ms) {
  TrackMinimum(now_ms);
  const uint8_t loss = last_fraction_loss_;
  uint64_t y = loss_bitrate_;
  if (loss <= kMaxLossForIncrease) {
    if (now_ms - last_increase_ms_ > kIncreaseRunGapMs) {
      increase_run_ = 0;
    }
    ++increase_run_;
    last_increase_ms_ = now_ms;
    uint64_t percent = kBaseIncreasePercent;
    // Far below the ceiling, a steady run of clean reports grows faster and faster.
    if (loss_bitrate_ < max_bitrate_ / 2 && increase_run_ >= 2 &&
        increase_run_ < kIncreaseRunLimit) {
      percent = increase_run_ * increase_run_ / 4 + kBaseIncreasePercent;
      if (loss <= 1) {
        percent += 2;
      }
      percent = std::min(percent, kMaxIncreasePercent);
    }
    // Grow from the smallest figure of the last second, so that a figure that has just backed
    // off is not overtaken by an older, higher one.
    const uint64_t base = minimum_window_.front().bitrate;
    y = base + 1000 + (base * percent + 50) / 100;
  } else if (loss <= kMaxLossForHold) {
    increase_run_ = 0;
  } else {
    increase_run_ = 0;
    if (now_ms - last_decrease_ms_ >= last_round_trip_time_ms_ + kDecreaseIntervalExtraMs) {
      last_decrease_ms_ = now_ms;
      y = static_cast<uint64_t>(static_cast<double>(y) * (512 - loss) / 512.0);
      y = std::max<uint64_t>(y, TfrcBitrate(last_round_trip_time_ms_, loss));
    }
  }
  loss_bitrate_ = ClampToBounds(y);
}

void SendSideBandwidthEstimation::TrackMinimum(int64_t now_ms) {
  while (!minimum_window_.empty() &&
         now_ms - minimum_window_.front().time_ms + 1 > kMinimumWindowMs) {
    minimum_window_.pop_front();
  }
  while (!minimum_window_.empty() && minimum_window_.back().bitrate >= loss_bitrate_) {
    minimum_window_.pop_back();
  }
  minimum_window_.push_back({now_ms, loss_bitrate_});
}

uint32_t SendSideBandwidthEstimation::ClampToBounds(uint64_t bitrate) const {
  if (bitrate > max_bitrate_) {
    return max_bitrate_;
  }
  if (bitrate < min_bitrate_) {
    return min_bitrate_;
  }
  return static_cast<uint32_t>(bitrate);
}

void SendSideBandwidthEstimation::SetBounds(uint32_t min_bitrate, uint32_t max_bitrate) {
  std::lock_guard<std::mutex> lock(mutex_);
  min_bitrate_ = min_bitrate;
  max_bitrate_ = max_bitrate;
}

void SendSideBandwidthEstimation::ResetEstimate(uint32_t bitrate) {
  std::lock_guard<std::mutex> lock(mutex_);
  loss_bitrate_ = bitrate;
  rtt_bitrate_ = bitrate;
  minimum_window_.clear();
  rtt_history_ms_.clear();
}

void SendSideBandwidthEstimation::GetEstimate(uint32_t* bitrate, uint8_t* fraction_loss,
                                              int64_t* rtt_ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  *bitrate = std::min(loss_bitrate_, rtt_bitrate_);
  *fraction_loss = last_fraction_loss_;
  *rtt_ms = last_round_trip_time_ms_;
}

uint32_t SendSideBandwidthEstimation::loss_bitrate() {
  std::lock_guard<std::mutex> lock(mutex_);
  return loss_bitrate_;
}

uint32_t SendSideBandwidthEstimation::rtt_bitrate() {
  std::lock_guard<std::mutex> lock(mutex_);
  return rtt_bitrate_;
}

uint8_t SendSideBandwidthEstimation::last_fraction_loss() {
  std::lock_guard<std::mutex> lock(mutex_);
  return last_fraction_loss_;
}

int64_t SendSideBandwidthEstimation::last_round_trip_time_ms() {
  std::lock_guard<std::mutex> lock(mutex_);
  return last_round_trip_time_ms_;
}

int64_t SendSideBandwidthEstimation::last_receiver_block_ms() {
  std::lock_guard<std::mutex> lock(mutex_);
  return last_receiver_block_ms_;
}

}  // namespace ostrel
