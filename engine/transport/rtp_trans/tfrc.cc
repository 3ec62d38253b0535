#include "engine/transport/rtp_trans/tfrc.h"

#include <cmath>

namespace ostrel {

namespace {

constexpr double kTfrcSegmentSize = 1000.0;

}  // namespace

double TfrcThroughputBytesPerSecond(double segment_size, double rtt_seconds,
                                    double loss_event_rate) {
  const double r = rtt_seconds;
  const double p = loss_event_rate;
  const double t_rto = 4.0 * r;
  const double denominator = r * std::sqrt(2.0 * p / 3.0) +
                             t_rto * 3.0 * std::sqrt(3.0 * p / 8.0) * p * (1.0 + 32.0 * p * p);
  return segment_size / denominator;
}

uint32_t TfrcBitrate(int64_t rtt_ms, uint8_t fraction_lost) {
  // A negative round-trip time would make the throughput negative, and converting that to an
  // unsigned figure is undefined; it carries no more information than a zero one.
  if (rtt_ms <= 0 || fraction_lost == 0) {
    return 0;
  }
  const double bytes_per_second = TfrcThroughputBytesPerSecond(
      kTfrcSegmentSize, static_cast<double>(rtt_ms) / 1000.0, fraction_lost / 255.0);
  // At 1 ms and the smallest loss the figure is about 151 Mbit/s, well inside 32 bits.
  return static_cast<uint32_t>(bytes_per_second * 8.0);
}

}  // namespace ostrel
