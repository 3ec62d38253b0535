// The TCP-friendly throughput equation, used as the floor of the send-side loss backoff: a
// publisher that loses packets should still get at least what a TCP flow would get on the
// same path.
#ifndef ENGINE_TRANSPORT_RTP_TRANS_TFRC_H_
#define ENGINE_TRANSPORT_RTP_TRANS_TFRC_H_

#include <cstdint>

namespace ostrel {

// The throughput X in bytes per second of a flow with segments of `segment_size` bytes, a
// round-trip time of `rtt_seconds` and a loss event rate `loss_event_rate` (0..1), with one
// packet acknowledged per ACK (b = 1) and a retransmission timeout of four round-trip times.
// Both `rtt_seconds` and `loss_event_rate` must be above 0.
double TfrcThroughputBytesPerSecond(double segment_size, double rtt_seconds,
                                    double loss_event_rate);

// The throughput in bit/s that the equation allows for 1000-byte packets at a round-trip time
// of `rtt_ms` and a loss of `fraction_lost` / 255, truncated. 0 when there is no loss or no
// positive round-trip time to work from.
uint32_t TfrcBitrate(int64_t rtt_ms, uint8_t fraction_lost);

}  // namespace ostrel

#endif  // ENGINE_TRANSPORT_RTP_TRANS_TFRC_H_
