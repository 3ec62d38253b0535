// The publish statistics a host reads: one record per publish session, owned by the session and
// refreshed by RTPUploadInternal::GetSenderReport. Hosts read the record through the pointer
// the session hands out, so its layout is part of the engine's interface (offsets pinned below).
#ifndef ENGINE_SESSIONS_UPLOAD_SENDER_REPORT_H_
#define ENGINE_SESSIONS_UPLOAD_SENDER_REPORT_H_

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace ostrel {

struct SenderReport {
  // Fraction lost (0-255) of the live audio or video send session with the larger fraction;
  // video when both are equal.
  uint32_t fraction_lost = 0;
  // Cumulative lost packets of the live session with the larger count.
  uint32_t lost_count = 0;
  // RTP media packets sent, audio plus video.
  uint32_t packets_sent = 0;
  // Round-trip time in ms of the live session with the larger round-trip time.
  uint32_t rtt_ms = 0;
  // Current send bitrate in bit/s, audio plus video.
  uint32_t bitrate = 0;
  // Receiver-estimated maximum bitrate (REMB) of both sessions together.
  uint32_t remb_bitrate = 0;
  // Bytes sent, audio plus video.
  uint64_t bytes_sent = 0;
  // fraction_lost / 255.
  float loss_rate = 0.0f;
  // The session's network-changed flag and its network protocol (1 TCP, 2 UDP).
  int network_changed = 0;
  int network_proto = 0;
};

static_assert(std::is_standard_layout_v<SenderReport>);
static_assert(offsetof(SenderReport, fraction_lost) == 0);
static_assert(offsetof(SenderReport, lost_count) == 4);
static_assert(offsetof(SenderReport, packets_sent) == 8);
static_assert(offsetof(SenderReport, rtt_ms) == 12);
static_assert(offsetof(SenderReport, bitrate) == 16);
static_assert(offsetof(SenderReport, remb_bitrate) == 20);
static_assert(offsetof(SenderReport, bytes_sent) == 24);
static_assert(offsetof(SenderReport, loss_rate) == 32);
static_assert(offsetof(SenderReport, network_changed) == 36);
static_assert(offsetof(SenderReport, network_proto) == 40);

}  // namespace ostrel

#endif  // ENGINE_SESSIONS_UPLOAD_SENDER_REPORT_H_
