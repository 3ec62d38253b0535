// The transport configuration records of the engine's public interface.
//
// Hosts read and write these records directly (the play record through the flat player API,
// both records through the exported session classes), so their layout is part of the
// interface: plain standard-layout structs with natural alignment, the same under a 32-bit
// Windows compiler and on x86-64. The static_asserts below pin every offset.
//
// The transport part is shared: `rtcUploadConfig` is exactly the transport part and
// `rtcPlayerConfig` begins with it as its first member, so a transport is handed a
// `rtcTransportConfig*` whichever side owns it, and the play record's address and its
// transport part's address are the same.
//
// Every member starts at zero when an owner creates a record; ostrel::InitTransportConfig
// (transport_config.h) then sets the transport part's defaults. The engine reads and writes
// fields with single aligned accesses while other threads may touch the same record, see
// ostrel::LoadConfigField / ostrel::StoreConfigField.
#ifndef ENGINE_TRANSPORT_SDK_SDK_INTERFACE_H_
#define ENGINE_TRANSPORT_SDK_SDK_INTERFACE_H_

#include <cstddef>
#include <cstdint>
#include <type_traits>

// Tunables of the RTP transport, read by transports and sessions on every timer round and
// packet. Field names are also the key names of the log-control answer and the reports.
struct rtcTransportConfig {
  uint32_t reserved1 = 0;
  // The receive session runs a NACK round when more than this many ms have passed.
  uint32_t nack_interval_ms = 0;
  // Sender/receiver report interval of both sessions.
  uint32_t rtcp_interval_ms = 0;
  // The receive session sends its bit-rate estimate this often.
  uint32_t remb_interval_ms = 0;
  uint32_t reserved2 = 0;
  // A session with no packet for longer is dead. The transport raises it while it finds no
  // live session (ostrel::GrowSessionAliveTime).
  uint32_t session_alive_ms = 0;
  // Least gap between two NACKs for one packet, and between two re-sends of one packet.
  uint32_t nack_retry_interval_ms = 0;
  uint32_t reserved3 = 0;  // left as the owner created it by the initializer
  // Group FEC: consecutive group size, interleave distance and interleaved group size.
  uint32_t group_fec_size = 0;
  uint32_t group_fec_step = 0;
  uint32_t group_fec_interleaved_size = 0;
  float reserved4 = 0.0f;
  uint32_t reserved5 = 0;  // left as the owner created it by the initializer
  uint16_t reserved6 = 0;  // left as the owner created it by the initializer
  uint8_t reserved7 = 0;
  // Play only: not 0 delivers received media from a thread of the session's own.
  uint8_t data_callback_thread = 0;
  uint8_t reserved8 = 0;
  uint32_t reserved9 = 0;
  // Publish: while the network is judged degraded, video is neither sent nor re-sent.
  uint8_t drop_video = 0;
  // Selects the "interactive_" keys of the log-control answer.
  uint8_t is_Interactive = 0;
  // Most entries in a session's missing-packet list; 0 turns the receiver's list off.
  uint32_t max_nacklst_size = 0;
  // Missing packets further behind the newest than this are given up; 0 means no limit.
  uint32_t max_packet_age = 0;
  // XOR FEC group size; 0 means none for video and 4 for audio.
  uint32_t fec_rtp_count = 0;
  // XOR FEC interleave depth; 0 selects group FEC.
  uint32_t fec_interleave_package_val = 0;
  // Extra copies of every video packet carrying an IDR slice.
  uint32_t keyframe_redundancy = 0;
};

// The publish session's record: the transport part and nothing else.
struct rtcUploadConfig : rtcTransportConfig {};

// The play record: the transport part followed by the player's own settings, which the
// player front end sets (the transport initializer leaves them alone).
struct rtcPlayerConfig {
  rtcTransportConfig transport;
  uint32_t is_yuvDump = 0;
  // Playout delay handed to the outside engine when decoding starts.
  uint32_t playout_delay_ms = 0;
  // How long the play session keeps asking the schedule before it gives up.
  uint32_t download_connect_timeout_ms = 0;
  // Gaps between frames counted as a stutter.
  uint32_t video_stutterring_threshold_ms = 0;
  uint32_t audio_stutterring_threshold_ms = 0;
  uint8_t webrtc_nack_mode = 0;
  uint8_t webrtc_decoder_hardware = 0;
  uint8_t reserved10 = 0;
};

// ---- The layout hosts rely on ----

static_assert(std::is_standard_layout_v<rtcTransportConfig>);
static_assert(std::is_standard_layout_v<rtcUploadConfig>);
static_assert(std::is_standard_layout_v<rtcPlayerConfig>);
static_assert(std::is_trivially_copyable_v<rtcUploadConfig>);
static_assert(std::is_trivially_copyable_v<rtcPlayerConfig>);
static_assert(sizeof(float) == 4);

static_assert(offsetof(rtcUploadConfig, reserved1) == 0);
static_assert(offsetof(rtcUploadConfig, nack_interval_ms) == 4);
static_assert(offsetof(rtcUploadConfig, rtcp_interval_ms) == 8);
static_assert(offsetof(rtcUploadConfig, remb_interval_ms) == 12);
static_assert(offsetof(rtcUploadConfig, reserved2) == 16);
static_assert(offsetof(rtcUploadConfig, session_alive_ms) == 20);
static_assert(offsetof(rtcUploadConfig, nack_retry_interval_ms) == 24);
static_assert(offsetof(rtcUploadConfig, reserved3) == 28);
static_assert(offsetof(rtcUploadConfig, group_fec_size) == 32);
static_assert(offsetof(rtcUploadConfig, group_fec_step) == 36);
static_assert(offsetof(rtcUploadConfig, group_fec_interleaved_size) == 40);
static_assert(offsetof(rtcUploadConfig, reserved4) == 44);
static_assert(offsetof(rtcUploadConfig, reserved5) == 48);
static_assert(offsetof(rtcUploadConfig, reserved6) == 52);
static_assert(offsetof(rtcUploadConfig, reserved7) == 54);
static_assert(offsetof(rtcUploadConfig, data_callback_thread) == 55);
static_assert(offsetof(rtcUploadConfig, reserved8) == 56);
static_assert(offsetof(rtcUploadConfig, reserved9) == 60);
static_assert(offsetof(rtcUploadConfig, drop_video) == 64);
static_assert(offsetof(rtcUploadConfig, is_Interactive) == 65);
static_assert(offsetof(rtcUploadConfig, max_nacklst_size) == 68);
static_assert(offsetof(rtcUploadConfig, max_packet_age) == 72);
static_assert(offsetof(rtcUploadConfig, fec_rtp_count) == 76);
static_assert(offsetof(rtcUploadConfig, fec_interleave_package_val) == 80);
static_assert(offsetof(rtcUploadConfig, keyframe_redundancy) == 84);
static_assert(sizeof(rtcTransportConfig) == 88);
static_assert(sizeof(rtcUploadConfig) == 88);
static_assert(alignof(rtcUploadConfig) == 4);

static_assert(offsetof(rtcPlayerConfig, transport) == 0);
static_assert(offsetof(rtcPlayerConfig, is_yuvDump) == 88);
static_assert(offsetof(rtcPlayerConfig, playout_delay_ms) == 92);
static_assert(offsetof(rtcPlayerConfig, download_connect_timeout_ms) == 96);
static_assert(offsetof(rtcPlayerConfig, video_stutterring_threshold_ms) == 100);
static_assert(offsetof(rtcPlayerConfig, audio_stutterring_threshold_ms) == 104);
static_assert(offsetof(rtcPlayerConfig, webrtc_nack_mode) == 108);
static_assert(offsetof(rtcPlayerConfig, webrtc_decoder_hardware) == 109);
static_assert(offsetof(rtcPlayerConfig, reserved10) == 110);
static_assert(sizeof(rtcPlayerConfig) == 112);
static_assert(alignof(rtcPlayerConfig) == 4);

#endif  // ENGINE_TRANSPORT_SDK_SDK_INTERFACE_H_
