// What one received RTCP compound packet said, condensed by RtcpReader::Parse for the RTP
// session whose SSRC equals `sender_ssrc`.
#ifndef ENGINE_TRANSPORT_AVFORMAT_RTCP_REPORT_INFO_H_
#define ENGINE_TRANSPORT_AVFORMAT_RTCP_REPORT_INFO_H_

#include <cstdint>
#include <vector>

namespace avformat {

// Bits of RtcpReportInfo::flags: which packets the compound held.
enum RtcpReportFlag : uint32_t {
  kRtcpFlagSr = 0x2,
  kRtcpFlagRr = 0x4,
  kRtcpFlagSdes = 0x8,
  kRtcpFlagBye = 0x10,
  kRtcpFlagNack = 0x40,
  kRtcpFlagApp = 0x1000,
  kRtcpFlagRemb = 0x10000,
};

// Most sequence numbers one compound may ask for; the rest are dropped.
constexpr size_t kMaxNackListSize = 20000;
// APP data beyond this is dropped, so its size always fits the 16-bit length readers expect.
constexpr size_t kMaxAppDataSize = 65535;

// One received report block.
struct RtcpReportBlock {
  uint32_t remote_ssrc = 0;  // the sender SSRC of the SR or RR that carried the block
  uint32_t source_ssrc = 0;
  uint8_t fraction_lost = 0;
  uint32_t cumulative_lost = 0;  // 24 bits
  uint32_t extended_highest_sequence = 0;
  uint32_t jitter = 0;
  uint32_t last_sr = 0;
  uint32_t delay_since_last_sr = 0;
};

struct RtcpReportInfo {
  uint32_t flags = 0;  // RtcpReportFlag bits
  // Of the last SR, RR, BYE, NACK or REMB read; 0 when none.
  uint32_t sender_ssrc = 0;
  // The sequence numbers asked for, in the order read; at most kMaxNackListSize.
  std::vector<uint16_t> nack_list;
  uint8_t app_subtype = 0;
  uint32_t app_name = 0;
  // All APP data pieces of the compound, concatenated; at most kMaxAppDataSize bytes.
  std::vector<uint8_t> app_data;
  // From SRs and RRs, in the order read.
  std::vector<RtcpReportBlock> report_blocks;
  // 0 after parsing; the send session stores its estimate here before passing the blocks on.
  int64_t round_trip_time_ms = 0;
  // As the peer encoded it; 0 when none.
  uint32_t remb_bitrate = 0;
  // Of the last sender report; 0 when none.
  uint32_t ntp_seconds = 0;
  uint32_t ntp_fraction = 0;
  uint32_t rtp_timestamp = 0;
  // Of the last sender report; meaningful only with kRtcpFlagSr set.
  uint32_t sender_octet_count = 0;
  uint32_t sender_packet_count = 0;
  // CNAME of the last accepted SDES chunk, NUL-terminated; empty when none.
  char cname[256] = {};
};

}  // namespace avformat

#endif  // ENGINE_TRANSPORT_AVFORMAT_RTCP_REPORT_INFO_H_
