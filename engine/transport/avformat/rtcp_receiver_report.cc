/*
 * Serialises a receiver report as an 8-byte header and SSRC followed by 24 bytes per block. Build
 * appends at *length and advances it last, so when HasRoom says no, Build returns with buffer and
 * length as they were. One block makes 8 + 24 = 32 bytes.
 */
#include "engine/transport/avformat/rtcp_receiver_report.h"

#include <cstdio>

#include "engine/transport/avformat/rtcp_byte_io.h"

namespace avformat {
namespace {

constexpr size_t kReceiverReportFixedLength = 8;  // header and SSRC

}  // namespace

ReceiverReport::~ReceiverReport() = default;

void ReceiverReport::WithReportBlock(const ReportBlockItem& block) {
  if (report_blocks_.size() >= kMaxReportBlocks) {
    std::fputs("Max report blocks reached.", stdout);
    return;
  }
  report_blocks_.push_back(block);
  // WriteHeader gets this count, so it has to follow the vector; the cap of 31 above keeps the
  // cast lossless.
  report_block_count_ = static_cast<uint8_t>(report_blocks_.size());
}

void ReceiverReport::Build(uint8_t* buffer, size_t* length, size_t max_length) const {
  const size_t block_length =
      kReceiverReportFixedLength + kReportBlockLength * report_blocks_.size();
  if (!HasRoom(*length, block_length, max_length))
    return;
  uint8_t* out = buffer + *length;
  WriteHeader(report_block_count_, kRtcpTypeRr, block_length, out);
  rtcp_write_u32(out + 4, sender_ssrc_);
  uint8_t* block_out = out + kReceiverReportFixedLength;
  for (const ReportBlockItem& block : report_blocks_) {
    rtcp_write_report_block(block, block_out);
    block_out += kReportBlockLength;
  }
  *length += block_length;
}

}  // namespace avformat
