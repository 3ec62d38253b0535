/*
 * Writes one report block at fixed offsets for both report builders, which make sure of the room
 * beforehand.
 */
#include "engine/transport/avformat/rtcp_report_block_item.h"

#include "engine/transport/avformat/rtcp_byte_io.h"

namespace avformat {

void rtcp_write_report_block(const ReportBlockItem& block, uint8_t* out) {
  rtcp_write_u32(out, block.source_ssrc);
  out[4] = block.fraction_lost;
  // The mask drops the top byte: 0x01FFFFFF goes out as 0xFFFFFF.
  rtcp_write_u24(out + 5, block.cumulative_lost & 0xFFFFFF);
  rtcp_write_u32(out + 8, block.extended_highest_sequence);
  rtcp_write_u32(out + 12, block.jitter);
  rtcp_write_u32(out + 16, block.last_sr);
  rtcp_write_u32(out + 20, block.delay_since_last_sr);
}

}  // namespace avformat
