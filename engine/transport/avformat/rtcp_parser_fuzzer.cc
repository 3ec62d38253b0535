// Feeds arbitrary bytes to the RTCP reader as one received compound, and walks the same bytes
// with the bare parser, so that every length and count a peer can write is tried against the
// bytes that are really there. The record's own bounds are checked after each run.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/transport/avformat/rtcp_parser.h"
#include "engine/transport/avformat/rtcp_reader.h"
#include "engine/transport/avformat/rtcp_report_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  avformat::RtcpReader reader(nullptr);
  avformat::RtcpReportInfo info;
  reader.Parse(data, size, &info);
  if (info.nack_list.size() > avformat::kMaxNackListSize)
    __builtin_trap();
  if (info.app_data.size() > avformat::kMaxAppDataSize)
    __builtin_trap();
  if (strnlen(info.cname, sizeof(info.cname)) >= sizeof(info.cname))
    __builtin_trap();

  avformat::RtcpParser parser(data, size);
  size_t items = 0;
  for (avformat::RtcpItemType type = parser.Iterate(); type != avformat::RtcpItemType::kNone;
       type = parser.Iterate()) {
    // Every item takes at least 4 bytes of input, so a walk can never yield more items.
    if (++items > size / 4)
      __builtin_trap();
    const avformat::RtcpParsedItem& item = parser.item();
    if (type == avformat::RtcpItemType::kSdesChunk &&
        strnlen(item.sdes_chunk.cname, sizeof(item.sdes_chunk.cname)) >= 256) {
      __builtin_trap();
    }
    if (type == avformat::RtcpItemType::kAppData &&
        item.app_data.size > avformat::RtcpParsedItem::AppData::kMaxPiece) {
      __builtin_trap();
    }
  }
  return 0;
}
