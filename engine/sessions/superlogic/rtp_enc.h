// The packetizer's exported functions: H.264 access units and AAC frames become RTP packets
// with the engine's header extensions, ready for the publish session. The state behind them
// (the NAL slot table, the cached parameter sets, both streams' numbering and clocks) is one
// per process and not locked: the caller makes every call from one thread.
#ifndef ENGINE_SESSIONS_SUPERLOGIC_RTP_ENC_H_
#define ENGINE_SESSIONS_SUPERLOGIC_RTP_ENC_H_

#include <cstdint>

#include "engine/ostrel_export.h"

namespace ostrel {

// Room a caller of Package_H264_RTP provides: this many lengths, and this many packets of at
// most max payload + kH264RtpMaxPacketOverhead bytes.
inline constexpr int kH264RtpMaxPackets = 255;
inline constexpr int kH264RtpMaxPacketOverhead = 30;
// Package_AAC_RTP writes the frame's size plus this many bytes.
inline constexpr int kAacRtpHeaderSize = 24;

// Test-only: forgets every process-wide packetizer state, as if the library were loaded anew.
void ResetRtpEncForTesting();

}  // namespace ostrel

extern "C" {

// Makes the first slot buffers and restarts the video numbering; nothing while already done.
OSTREL_EXPORT void InitPakageRTP();
// Frees the slot buffers. The numbering and time-stamp origins of both streams stay.
OSTREL_EXPORT void DestoryPakageRTP();

// One Annex B access unit -> packets written back to back into `out`, the length of packet i
// in lens[i]. `reserved` is not read. `timestamp_ms` is the capture time, `max_payload` the
// NAL data per packet. Returns the number of packets; 0 when the frame was refused (the reason
// is logged and reported) or carried parameter sets only.
OSTREL_EXPORT int Package_H264_RTP(uint32_t ssrc, const uint8_t* data, int size, uint8_t* out,
                                   int16_t* lens, int reserved, int width, int height,
                                   uint32_t timestamp_ms, int max_payload);

// One AAC frame -> one packet of size + kAacRtpHeaderSize bytes in `out`. `tag` is written into
// the extension, `step` is the frame's length in 48 kHz units. Returns the packet's length, 0
// when refused.
OSTREL_EXPORT int Package_AAC_RTP(uint32_t ssrc, const uint8_t* data, int size, uint8_t* out,
                                  uint32_t timestamp_ms, int tag, int step);

}  // extern "C"

#endif  // ENGINE_SESSIONS_SUPERLOGIC_RTP_ENC_H_
