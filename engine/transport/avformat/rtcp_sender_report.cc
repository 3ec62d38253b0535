/*
 * Serialises a sender report: 28 bytes of header, SSRC and sender info, then 24 bytes per report
 * block. The setters and WithReportBlock fill the members, and Build appends the result at
 * *length, moving it forward only once the packet is complete.
 */
#include "engine/transport/avformat/rtcp_sender_report.h"

#include <cstdio>

#include "engine/transport/avformat/rtcp_byte_io.h"

namespace avformat {
namespace {

constexpr size_t kSenderReportFixedLength = 28;  // header, SSRC and the sender info

}  // namespace

SenderReport::~SenderReport() = default;

void SenderReport::WithReportBlock(const ReportBlockItem& block) {
  if (report_blocks_.size() >= kMaxReportBlocks) {
    std::fputs("Max report blocks reached.", stdout);
    return;
  }
  report_blocks_.push_back(block);
  // At most 31 after the check above, so it fits both the byte and the header's 5-bit count.
  report_block_count_ = static_cast<uint8_t>(report_blocks_.size());
}

void SenderReport::Build(uint8_t* buffer, size_t* length, size_t max_length) const {
  // Two blocks make 28 + 2 * 24 = 76 bytes; HasRoom must see this total before anything is
  // written.
  const size_t block_length = kSenderReportFixedLength + kReportBlockLength * report_blocks_.size();
  if (!HasRoom(*length, block_length, max_length))
    return;
  uint8_t* out = buffer + *length;
  WriteHeader(report_block_count_, kRtcpTypeSr, block_length, out);
  rtcp_write_u32(out + 4, sender_ssrc_);
  rtcp_write_u32(out + 8, ntp_seconds_);
  rtcp_write_u32(out + 12, ntp_fraction_);
  rtcp_write_u32(out + 16, rtp_timestamp_);
  rtcp_write_u32(out + 20, packet_count_);
  rtcp_write_u32(out + 24, octet_count_);
  uint8_t* block_out = out + kSenderReportFixedLength;
  for (const ReportBlockItem& block : report_blocks_) {
    rtcp_write_report_block(block, block_out);
    block_out += kReportBlockLength;
  }
  *length += block_length;
}

}  // namespace avformat
