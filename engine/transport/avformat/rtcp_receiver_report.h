// RTCP receiver report (type 201): the reporter's SSRC and up to 31 report blocks.
#ifndef ENGINE_TRANSPORT_AVFORMAT_RTCP_RECEIVER_REPORT_H_
#define ENGINE_TRANSPORT_AVFORMAT_RTCP_RECEIVER_REPORT_H_

#include <cstdint>
#include <vector>

#include "engine/transport/avformat/rtcp_packet.h"
#include "engine/transport/avformat/rtcp_report_block_item.h"

namespace avformat {

class ReceiverReport : public RtcpPacket {
 public:
  ReceiverReport() = default;
  ~ReceiverReport() override;

  // The engine's receive session puts the SSRC of the stream it reports on here (the same
  // SSRC as the block's source), which the media server uses to find the stream.
  void SetSenderSsrc(uint32_t ssrc) { sender_ssrc_ = ssrc; }
  // Appends a copy and sets the report count; with 31 blocks present prints
  // "Max report blocks reached." and adds nothing.
  void WithReportBlock(const ReportBlockItem& block);

  uint8_t report_block_count() const { return report_block_count_; }

  void Build(uint8_t* buffer, size_t* length, size_t max_length) const override;

 private:
  uint32_t sender_ssrc_ = 0;
  uint8_t report_block_count_ = 0;
  std::vector<ReportBlockItem> report_blocks_;
};

}  // namespace avformat

#endif  // ENGINE_TRANSPORT_AVFORMAT_RTCP_RECEIVER_REPORT_H_
