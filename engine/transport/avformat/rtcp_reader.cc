/*
 * Walks a compound with RtcpParser and folds its items into the caller's record. Parse dispatches
 * on the item type; a handler for a packet with parts pulls those parts itself and returns the
 * first item that is not its own for the next round of the loop. The record is not reset at the
 * start: report blocks and APP data pile up, the NACK list restarts with each NACK, and single
 * values such as sender_ssrc keep the last one written.
 */
#include "engine/transport/avformat/rtcp_reader.h"

#include <algorithm>
#include <cstring>

#include "engine/transport/avformat/rtcp_parser.h"

namespace avformat {
namespace {

// Each handler takes the item the parser stands on and returns the type of the next item not
// yet handled, so that a handler that looks ahead hands the item it met to the main loop.

RtcpItemType HandleReport(RtcpParser* parser, RtcpReportInfo* info) {
  const RtcpParsedItem::Report& report = parser->item().report;
  // Copied because the report part of the parser's item is no longer meaningful once Iterate has
  // moved on, while each block below still needs the sender.
  const uint32_t remote_ssrc = report.sender_ssrc;
  info->sender_ssrc = remote_ssrc;
  if (parser->item_type() == RtcpItemType::kSenderReport) {
    info->flags |= kRtcpFlagSr;
    info->ntp_seconds = report.ntp_seconds;
    info->ntp_fraction = report.ntp_fraction;
    info->rtp_timestamp = report.rtp_timestamp;
    info->sender_packet_count = report.sender_packet_count;
    info->sender_octet_count = report.sender_octet_count;
  } else {
    info->flags |= kRtcpFlagRr;
  }
  RtcpItemType type = parser->Iterate();
  while (type == RtcpItemType::kReportBlock) {
    const RtcpParsedItem::ReportBlock& block = parser->item().report_block;
    RtcpReportBlock received;
    received.remote_ssrc = remote_ssrc;
    received.source_ssrc = block.source_ssrc;
    received.fraction_lost = block.fraction_lost;
    received.cumulative_lost = block.cumulative_lost;
    received.extended_highest_sequence = block.extended_highest_sequence;
    received.jitter = block.jitter;
    received.last_sr = block.last_sr;
    received.delay_since_last_sr = block.delay_since_last_sr;
    info->report_blocks.push_back(received);
    type = parser->Iterate();
  }
  return type;
}

RtcpItemType HandleSdes(RtcpParser* parser, RtcpReportInfo* info) {
  info->flags |= kRtcpFlagSdes;  // also when no chunk is accepted
  RtcpItemType type = parser->Iterate();
  while (type == RtcpItemType::kSdesChunk) {
    // The parser's text is NUL-terminated within its 256 bytes; the last chunk wins.
    const char* text = parser->item().sdes_chunk.cname;
    const size_t text_length = strnlen(text, sizeof(info->cname) - 1);
    // Clearing first keeps out the tail of a longer earlier name: "xy" copied over "abcde" would
    // read "xycde". It also leaves the closing NUL, as at most size - 1 bytes are copied.
    std::memset(info->cname, 0, sizeof(info->cname));
    std::memcpy(info->cname, text, text_length);
    type = parser->Iterate();
  }
  return type;
}

// Numbers past the limit are dropped silently, so the list keeps the earliest ones.
void AppendNackNumber(uint16_t number, RtcpReportInfo* info) {
  if (info->nack_list.size() < kMaxNackListSize)
    info->nack_list.push_back(number);
}

RtcpItemType HandleNack(RtcpParser* parser, RtcpReportInfo* info) {
  info->sender_ssrc = parser->item().feedback.sender_ssrc;
  // Each NACK replaces the numbers of the one before it, even when it brings no items.
  info->nack_list.clear();
  RtcpItemType type = parser->Iterate();
  while (type == RtcpItemType::kNackItem) {
    const RtcpParsedItem::NackItem& item = parser->item().nack_item;
    AppendNackNumber(item.packet_id, info);
    for (int bit = 0; bit < 16; ++bit) {
      if (item.bitmask & (1u << bit)) {
        // Bit 0 stands for the number after packet_id: 100 with mask 0x8001 gives 100, 101 and
        // 116. The cast wraps at 16 bits, so 65535 is followed by 0.
        AppendNackNumber(static_cast<uint16_t>(item.packet_id + bit + 1), info);
      }
    }
    // Set inside the loop so that a NACK without items does not raise the flag.
    info->flags |= kRtcpFlagNack;
    type = parser->Iterate();
  }
  return type;
}

void HandleAppData(const RtcpParser& parser, RtcpReportInfo* info) {
  const RtcpParsedItem::AppData& piece = parser.item().app_data;
  // The min keeps the unsigned subtraction from wrapping if the record already holds more than the
  // limit. A full record gives a room of 0 and the piece adds nothing.
  const size_t room = kMaxAppDataSize - std::min(info->app_data.size(), kMaxAppDataSize);
  const size_t taken = std::min<size_t>(piece.size, room);
  info->app_data.insert(info->app_data.end(), piece.data, piece.data + taken);
}

RtcpItemType HandlePsfbApp(RtcpParser* parser, RtcpReportInfo* info) {
  const uint32_t feedback_sender = parser->item().feedback.sender_ssrc;
  RtcpItemType type = parser->Iterate();
  if (type != RtcpItemType::kRembTag)
    return type;
  // Stored only after the tag, so other application feedback leaves the sender alone, while a REMB
  // that fails after its tag has still set it.
  info->sender_ssrc = feedback_sender;
  type = parser->Iterate();
  if (type != RtcpItemType::kRembItem)
    return type;
  info->flags |= kRtcpFlagRemb;
  info->remb_bitrate = parser->item().remb_item.bitrate;
  return parser->Iterate();
}

}  // namespace

void RtcpReader::Parse(const uint8_t* data, size_t length, RtcpReportInfo* info) {
  if (info == nullptr)
    return;
  RtcpParser parser(data, length);
  RtcpItemType type = parser.Iterate();
  while (type != RtcpItemType::kNone) {
    // Each case has to move type on to an item not yet handled, or the loop would not end.
    switch (type) {
      case RtcpItemType::kSenderReport:
      case RtcpItemType::kReceiverReport:
        type = HandleReport(&parser, info);
        break;
      case RtcpItemType::kSdes:
        type = HandleSdes(&parser, info);
        break;
      case RtcpItemType::kBye:
        info->flags |= kRtcpFlagBye;
        info->sender_ssrc = parser.item().bye_ssrc;
        type = parser.Iterate();
        break;
      case RtcpItemType::kNack:
        type = HandleNack(&parser, info);
        break;
      case RtcpItemType::kApp:
        info->flags |= kRtcpFlagApp;
        info->app_subtype = parser.item().app.subtype;
        info->app_name = parser.item().app.name;
        type = parser.Iterate();
        break;
      case RtcpItemType::kAppData:
        HandleAppData(parser, info);
        type = parser.Iterate();
        break;
      case RtcpItemType::kPsfbApp:
        type = HandlePsfbApp(&parser, info);
        break;
      default:  // pieces met out of place
        type = parser.Iterate();
        break;
    }
  }
}

}  // namespace avformat
