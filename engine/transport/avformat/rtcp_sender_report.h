// RTCP sender report (type 200): sender info and up to 31 report blocks.
#ifndef ENGINE_TRANSPORT_AVFORMAT_RTCP_SENDER_REPORT_H_
#define ENGINE_TRANSPORT_AVFORMAT_RTCP_SENDER_REPORT_H_

#include <cstdint>
#include <vector>

#include "engine/transport/avformat/rtcp_packet.h"
#include "engine/transport/avformat/rtcp_report_block_item.h"

namespace avformat {

class SenderReport : public RtcpPacket {
 public:
  SenderReport() = default;
  ~SenderReport() override;

  void SetSenderSsrc(uint32_t ssrc) { sender_ssrc_ = ssrc; }
  void SetNtp(uint32_t seconds, uint32_t fraction) {
    ntp_seconds_ = seconds;
    ntp_fraction_ = fraction;
  }
  void SetRtpTimestamp(uint32_t timestamp) { rtp_timestamp_ = timestamp; }
  void SetPacketCount(uint32_t count) { packet_count_ = count; }
  void SetOctetCount(uint32_t count) { octet_count_ = count; }
  // Appends a copy; with 31 blocks present prints "Max report blocks reached." and adds
  // nothing.
  void WithReportBlock(const ReportBlockItem& block);

  uint8_t report_block_count() const { return report_block_count_; }

  void Build(uint8_t* buffer, size_t* length, size_t max_length) const override;

 private:
  uint32_t sender_ssrc_ = 0;
  uint8_t report_block_count_ = 0;
  uint32_t ntp_seconds_ = 0;
  uint32_t ntp_fraction_ = 0;
  uint32_t rtp_timestamp_ = 0;
  uint32_t packet_count_ = 0;
  uint32_t octet_count_ = 0;
  std::vector<ReportBlockItem> report_blocks_;
};

}  // namespace avformat

#endif  // ENGINE_TRANSPORT_AVFORMAT_RTCP_SENDER_REPORT_H_
