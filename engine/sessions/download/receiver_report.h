// The play statistics a host reads: one record per play session, owned by the session and
// refreshed in place by each read. Hosts read it through the pointer the session hands out, so
// its layout is part of the engine's interface (offsets pinned below).
#ifndef ENGINE_SESSIONS_DOWNLOAD_RECEIVER_REPORT_H_
#define ENGINE_SESSIONS_DOWNLOAD_RECEIVER_REPORT_H_

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace ostrel {

class RTPTrans;

struct ReceiverReport {
  // The larger of the audio and video fraction lost, 0-255.
  uint32_t fraction_lost = 0;
  // The larger of the audio and video lost-packet counts.
  uint32_t lost_packets = 0;
  // RTP packets received, audio plus video.
  uint32_t received_packets = 0;
  // The receive sessions' remote estimates, audio plus video (the receive side sets none).
  uint32_t remote_estimate = 0;
  // Current receive bitrate in bit/s, audio plus video.
  uint32_t bitrate_bps = 0;
  // Bytes received, audio plus video.
  uint64_t received_bytes = 0;
  // fraction_lost / 255.
  float loss_rate = 0.0f;
};

static_assert(std::is_standard_layout_v<ReceiverReport>);
static_assert(offsetof(ReceiverReport, fraction_lost) == 0);
static_assert(offsetof(ReceiverReport, lost_packets) == 4);
static_assert(offsetof(ReceiverReport, received_packets) == 8);
static_assert(offsetof(ReceiverReport, remote_estimate) == 12);
static_assert(offsetof(ReceiverReport, bitrate_bps) == 16);
static_assert(offsetof(ReceiverReport, received_bytes) == 24);
static_assert(offsetof(ReceiverReport, loss_rate) == 32);

// Refreshes `report` from the transport's live audio and video receive sessions, each value
// read under the transport's mutex; a missing or dead session counts as 0.
void FillReceiverReport(RTPTrans* transport, ReceiverReport* report);

}  // namespace ostrel

#endif  // ENGINE_SESSIONS_DOWNLOAD_RECEIVER_REPORT_H_
