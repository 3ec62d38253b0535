// One report block as the SR and RR builders hold it, and its 24-byte wire form.
#ifndef ENGINE_TRANSPORT_AVFORMAT_RTCP_REPORT_BLOCK_ITEM_H_
#define ENGINE_TRANSPORT_AVFORMAT_RTCP_REPORT_BLOCK_ITEM_H_

#include <cstddef>
#include <cstdint>

namespace avformat {

struct ReportBlockItem {
  uint32_t source_ssrc = 0;
  uint8_t fraction_lost = 0;
  uint32_t cumulative_lost = 0;  // the low 24 bits go on the wire
  uint32_t extended_highest_sequence = 0;
  uint32_t jitter = 0;
  // The engine fills these two in its own millisecond form, not in NTP-derived units.
  uint32_t last_sr = 0;
  uint32_t delay_since_last_sr = 0;
};

constexpr size_t kReportBlockLength = 24;
// The report count of SR and RR is a 5-bit field.
constexpr size_t kMaxReportBlocks = 31;

// Writes the block's 24 bytes at `out`.
void rtcp_write_report_block(const ReportBlockItem& block, uint8_t* out);

}  // namespace avformat

#endif  // ENGINE_TRANSPORT_AVFORMAT_RTCP_REPORT_BLOCK_ITEM_H_
