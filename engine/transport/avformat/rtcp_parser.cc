/*
 * Walks a compound RTCP datagram and hands out one item per call of Iterate. The state says which
 * handler reads next: the top level reads a packet's header and fixed fields, and the others read
 * the blocks, chunks or entries inside it. They share position_, packet_end_ and count_, and put
 * their result in item_ and item_type_, so a caller must use an item before a later call
 * overwrites it. A handler with nothing more to give jumps to the packet's end and returns to the
 * top level, where the walk goes on or ends for good.
 */
#include "engine/transport/avformat/rtcp_parser.h"

#include <algorithm>
#include <cstring>

#include "engine/transport/avformat/rtcp_byte_io.h"
#include "engine/transport/avformat/rtcp_packet.h"

namespace avformat {
namespace {

constexpr size_t kHeaderSize = 4;
constexpr size_t kSenderReportMinimum = 28;
constexpr size_t kReceiverReportMinimum = 8;
constexpr size_t kSdesMinimum = 8;
constexpr size_t kAppMinimum = 12;
constexpr size_t kFeedbackMinimum = 12;
constexpr size_t kReportBlockSize = 24;
constexpr uint8_t kPsfbAppFormat = 15;
constexpr uint8_t kSdesEnd = 0;
constexpr uint8_t kSdesCName = 1;

// CNAME text bytes the engine accepts: printable ASCII up to '{', without the two characters
// that would let a peer's text change a format or an escaped string downstream.
bool IsAcceptedCNameByte(uint8_t byte) {
  return byte >= 0x20 && byte <= 0x7B && byte != '%' && byte != '\\';
}

}  // namespace

// Keeps pointers into the caller's bytes, which must therefore outlive the parser. Only the first
// header is checked here; whether the packet it announces fits in the data is checked by the first
// Iterate.
RtcpParser::RtcpParser(const uint8_t* data, size_t length)
    : end_(data != nullptr ? data + length : nullptr), position_(data), packet_end_(data) {
  Header first;
  valid_ = data != nullptr && ReadHeader(&first);
}

// Reads the header at position_ without moving it. Fewer than 4 bytes left, which includes the
// normal end of the data, or a version other than 2 gives false.
bool RtcpParser::ReadHeader(Header* header) const {
  if (position_ == nullptr || static_cast<size_t>(end_ - position_) < kHeaderSize)
    return false;
  if ((position_[0] >> 6) != 2)
    return false;
  header->count = position_[0] & 0x1F;
  header->packet_type = position_[1];
  // Computed in 16 bits: a length field of 16383 or more wraps, and 0 means "invalid".
  header->octet_length = static_cast<uint16_t>((rtcp_read_u16(position_ + 2) + 1) * 4);
  return header->octet_length != 0;
}

// Moves to the end found from the header, whatever was read so far, so trailing bytes no handler
// knows are skipped. packet_end_ must already belong to the current packet.
void RtcpParser::EndPacket() {
  position_ = packet_end_;
  state_ = State::kTopLevel;
}

// Clearing valid_ makes the end permanent: later calls of Iterate return kNone at once.
RtcpItemType RtcpParser::EndWalk() {
  valid_ = false;
  item_type_ = RtcpItemType::kNone;
  return item_type_;
}

RtcpItemType RtcpParser::Iterate() {
  item_type_ = RtcpItemType::kNone;
  if (!valid_)
    return item_type_;
  // The loop ends because a handler that yields nothing has called EndPacket, and the top level
  // then either ends the walk or takes on a further packet of at least 4 bytes.
  for (;;) {
    bool produced = false;
    switch (state_) {
      case State::kTopLevel: {
        bool walk_ended = false;
        produced = IterateTopLevel(&walk_ended);
        if (walk_ended)
          return EndWalk();
        break;
      }
      case State::kReportBlockItem:
        produced = IterateReportBlock();
        break;
      case State::kSdesChunk:
        produced = IterateSdesChunk();
        break;
      case State::kByeItem:
        produced = IterateBye();
        break;
      case State::kNackItem:
        produced = IterateNackItem();
        break;
      case State::kAppItem:
        produced = IterateAppItem();
        break;
      case State::kPsfbAppItem:
        produced = IteratePsfbAppItem();
        break;
      case State::kRembItem:
        produced = IterateRembItem();
        break;
    }
    if (produced)
      return item_type_;
    // The state handlers that produce nothing have moved on to the top level.
  }
}

bool RtcpParser::IterateTopLevel(bool* walk_ended) {
  for (;;) {
    Header header;
    // A packet that claims more bytes than remain ends the walk, so the handlers below can rely on
    // packet_end_ lying within the data.
    if (!ReadHeader(&header) || header.octet_length > static_cast<size_t>(end_ - position_)) {
      *walk_ended = true;
      return false;
    }
    packet_end_ = position_ + header.octet_length;
    const size_t packet_length = header.octet_length;
    switch (header.packet_type) {
      case kRtcpTypeSr: {
        count_ = header.count;
        // A short report ends the whole walk, while a short SDES, APP or feedback packet is merely
        // skipped.
        if (packet_length < kSenderReportMinimum) {
          EndPacket();
          *walk_ended = true;
          return false;
        }
        RtcpParsedItem::Report& report = item_.report;
        report = RtcpParsedItem::Report();
        report.report_block_count = header.count;
        report.sender_ssrc = rtcp_read_u32(position_ + 4);
        report.ntp_seconds = rtcp_read_u32(position_ + 8);
        report.ntp_fraction = rtcp_read_u32(position_ + 12);
        report.rtp_timestamp = rtcp_read_u32(position_ + 16);
        report.sender_packet_count = rtcp_read_u32(position_ + 20);
        report.sender_octet_count = rtcp_read_u32(position_ + 24);
        item_type_ = RtcpItemType::kSenderReport;
        // Without blocks the packet is finished now. A receiver report instead always enters the
        // block state, where a count of 0 ends it on the next call.
        if (count_ != 0) {
          position_ += kSenderReportMinimum;
          state_ = State::kReportBlockItem;
        } else {
          EndPacket();
        }
        return true;
      }
      case kRtcpTypeRr: {
        count_ = header.count;
        if (packet_length < kReceiverReportMinimum) {
          *walk_ended = true;
          return false;
        }
        // Resets the whole report, so NTP time and counts of an earlier sender report do not show
        // up in this one.
        item_.report = RtcpParsedItem::Report();
        item_.report.report_block_count = header.count;
        item_.report.sender_ssrc = rtcp_read_u32(position_ + 4);
        item_type_ = RtcpItemType::kReceiverReport;
        position_ += kReceiverReportMinimum;
        state_ = State::kReportBlockItem;
        return true;
      }
      case kRtcpTypeSdes:
        count_ = header.count;
        if (packet_length < kSdesMinimum) {
          EndPacket();
          continue;
        }
        position_ += kHeaderSize;
        item_type_ = RtcpItemType::kSdes;
        state_ = State::kSdesChunk;
        return true;
      case kRtcpTypeBye:
        count_ = header.count;
        position_ += kHeaderSize;
        // Must be set before the call: IterateBye returns to the top level when it finds no
        // source, and a later assignment would undo that. BYE has no item for its header, hence
        // the direct call.
        state_ = State::kByeItem;
        if (IterateBye())
          return true;
        continue;  // IterateBye skipped the packet
      case kRtcpTypeApp:
        if (packet_length < kAppMinimum) {
          EndPacket();
          continue;
        }
        // The name follows the header and the SSRC; the header's count field carries the subtype
        // for this packet type.
        item_.app.name = rtcp_read_u32(position_ + 8);
        item_.app.subtype = header.count;
        item_type_ = RtcpItemType::kApp;
        position_ += kAppMinimum;
        state_ = State::kAppItem;
        return true;
      case kRtcpTypeRtpfb:
      case kRtcpTypePsfb: {
        if (packet_length < kFeedbackMinimum) {
          EndPacket();
          continue;
        }
        item_.feedback.sender_ssrc = rtcp_read_u32(position_ + 4);
        item_.feedback.media_ssrc = rtcp_read_u32(position_ + 8);
        // The format decides how the rest is read, so both type and format must match; other
        // feedback messages are skipped whole.
        if (header.packet_type == kRtcpTypeRtpfb && header.count == kRtcpNackFormat) {
          item_type_ = RtcpItemType::kNack;
          state_ = State::kNackItem;
        } else if (header.packet_type == kRtcpTypePsfb && header.count == kPsfbAppFormat) {
          item_type_ = RtcpItemType::kPsfbApp;
          state_ = State::kPsfbAppItem;
        } else {
          EndPacket();
          continue;
        }
        position_ += kFeedbackMinimum;
        return true;
      }
      default:
        // Unknown packet types are stepped over by their length, and the packets behind them are
        // still read.
        EndPacket();
        continue;
    }
  }
}

bool RtcpParser::IterateReportBlock() {
  // Stops at whichever runs out first, the announced count or the bytes: a count of 3 with 48
  // bytes left yields two blocks.
  if (PacketBytesLeft() < kReportBlockSize || count_ == 0) {
    EndPacket();
    return false;
  }
  RtcpParsedItem::ReportBlock& block = item_.report_block;
  block.source_ssrc = rtcp_read_u32(position_);
  block.fraction_lost = position_[4];
  // Three bytes, sharing a word with the loss fraction before them.
  block.cumulative_lost = rtcp_read_u24(position_ + 5);
  block.extended_highest_sequence = rtcp_read_u32(position_ + 8);
  block.jitter = rtcp_read_u32(position_ + 12);
  block.last_sr = rtcp_read_u32(position_ + 16);
  block.delay_since_last_sr = rtcp_read_u32(position_ + 20);
  position_ += kReportBlockSize;
  --count_;
  item_type_ = RtcpItemType::kReportBlock;
  return true;
}

bool RtcpParser::IterateSdesChunk() {
  if (count_ == 0) {
    EndPacket();
    return false;
  }
  --count_;
  // Passes over chunks without a CNAME until one has it, so a single call may consume several
  // chunks. Malformed items abandon the rest of the packet, because the start of the next chunk is
  // then unknown.
  while (position_ < packet_end_) {
    if (PacketBytesLeft() < 4)
      break;
    item_.sdes_chunk.ssrc = rtcp_read_u32(position_);
    position_ += 4;
    const ChunkResult result = ReadSdesItems();
    if (result == ChunkResult::kCName) {
      item_type_ = RtcpItemType::kSdesChunk;
      return true;
    }
    if (result == ChunkResult::kDropPacket)
      break;
    // A chunk without a CNAME: try the next one.
  }
  EndPacket();
  return false;
}

// Reads one chunk's items from just behind its SSRC. Only a chunk closed by an end marker counts,
// so a CNAME already copied is not reported if the items after it are malformed. With several
// CNAMEs the last one stays.
RtcpParser::ChunkResult RtcpParser::ReadSdesItems() {
  const uint8_t* const items_begin = position_;
  bool found_cname = false;
  while (position_ < packet_end_) {
    const uint8_t item_type = *position_++;
    if (item_type == kSdesEnd) {
      // The chunk is padded to a 32-bit boundary counted from its first item byte.
      const size_t used = static_cast<size_t>(position_ - items_begin);
      const size_t padded = (used + 3) & ~static_cast<size_t>(3);
      // The 5 bytes of a CNAME "ab" with its end marker round up to 8. The limit keeps the
      // position inside the packet when the padding is cut short.
      position_ = items_begin + std::min(padded, static_cast<size_t>(packet_end_ - items_begin));
      return found_cname ? ChunkResult::kCName : ChunkResult::kNoCName;
    }
    if (position_ >= packet_end_)
      return ChunkResult::kDropPacket;  // no length byte
    const uint8_t item_length = *position_++;
    if (item_type == kSdesCName) {
      // The text must leave room for at least the end marker behind it.
      if (item_length >= PacketBytesLeft())
        return ChunkResult::kDropPacket;
      // The whole text is checked before the copy, so a refused one never reaches cname. An empty
      // text passes.
      for (uint8_t i = 0; i < item_length; ++i) {
        if (!IsAcceptedCNameByte(position_[i]))
          return ChunkResult::kDropPacket;
      }
      std::memcpy(item_.sdes_chunk.cname, position_, item_length);
      // The length byte allows 255 characters, so cname must hold 256 bytes with the terminator.
      item_.sdes_chunk.cname[item_length] = '\0';
      found_cname = true;
    } else if (item_length > PacketBytesLeft()) {
      return ChunkResult::kDropPacket;
    }
    position_ += item_length;
  }
  return ChunkResult::kDropPacket;  // ran off the packet without an end marker
}

bool RtcpParser::IterateBye() {
  if (PacketBytesLeft() < 4 || count_ == 0) {
    EndPacket();
    return false;
  }
  item_.bye_ssrc = rtcp_read_u32(position_);
  // Step over the CSRCs too when they are all there, else over the first SSRC only.
  const size_t all_sources = 4 * static_cast<size_t>(count_);
  // With a count of 3 and 12 bytes left it moves 12; with only 8 left it moves 4. Just the first
  // source is reported either way.
  position_ += PacketBytesLeft() >= all_sources ? all_sources : 4;
  // One item per BYE: the next call finds 0 and leaves the packet.
  count_ = 0;
  item_type_ = RtcpItemType::kBye;
  return true;
}

bool RtcpParser::IterateNackItem() {
  // Ignores the header's count, which is the format here; the packet's length alone sets the
  // number of entries.
  if (PacketBytesLeft() < 4) {
    EndPacket();
    return false;
  }
  item_.nack_item.packet_id = rtcp_read_u16(position_);
  item_.nack_item.bitmask = rtcp_read_u16(position_ + 2);
  position_ += 4;
  item_type_ = RtcpItemType::kNackItem;
  return true;
}

bool RtcpParser::IterateAppItem() {
  if (PacketBytesLeft() < 4) {
    EndPacket();  // a tail of 1 to 3 bytes is dropped
    return false;
  }
  // Longer data comes out in pieces over several calls, since the state stays at kAppItem until
  // fewer than 4 bytes are left.
  const size_t piece = std::min(PacketBytesLeft(), RtcpParsedItem::AppData::kMaxPiece);
  std::memcpy(item_.app_data.data, position_, piece);
  item_.app_data.size = static_cast<uint16_t>(piece);
  position_ += piece;
  item_type_ = RtcpItemType::kAppData;
  return true;
}

bool RtcpParser::IteratePsfbAppItem() {
  // The length test comes first so that the comparison stays inside the packet. Any other
  // identifier skips the packet.
  if (PacketBytesLeft() < 4 || std::memcmp(position_, "REMB", 4) != 0) {
    EndPacket();
    return false;
  }
  position_ += 4;
  state_ = State::kRembItem;
  item_type_ = RtcpItemType::kRembTag;
  return true;
}

bool RtcpParser::IterateRembItem() {
  if (PacketBytesLeft() < 4) {
    EndPacket();
    return false;
  }
  const uint8_t ssrc_count = position_[0];
  const uint8_t exponent = position_[1] >> 2;
  // The second byte holds 6 exponent bits and the top 2 of 18 mantissa bits: 07 d0 90 gives
  // exponent 1 and mantissa 0x3D090, so 250,000 << 1 = 500,000.
  const uint32_t mantissa =
      static_cast<uint32_t>(position_[1] & 0x03) << 16 | rtcp_read_u16(position_ + 2);
  position_ += 4;
  // All announced SSRCs must be present, otherwise the item is dropped whole, before item_ is
  // touched.
  if (PacketBytesLeft() < 4 * static_cast<size_t>(ssrc_count)) {
    EndPacket();
    return false;
  }
  RtcpParsedItem::RembItem& remb = item_.remb_item;
  // A peer may announce up to 63 as exponent: shifted in 64 bits and held at the largest
  // 32-bit figure, a huge bit rate stays huge instead of wrapping to a small one.
  const uint64_t bitrate = exponent >= 32 ? (mantissa != 0 ? UINT64_MAX : 0)
                                          : static_cast<uint64_t>(mantissa) << exponent;
  // The largest mantissa, 262,143, still fits in 32 bits with exponent 14 and is held at the limit
  // from 15 on.
  remb.bitrate = bitrate > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bitrate);
  remb.ssrc_count = ssrc_count;
  for (uint8_t i = 0; i < ssrc_count; ++i)
    remb.ssrcs[i] = rtcp_read_u32(position_ + 4 * i);
  position_ += 4 * static_cast<size_t>(ssrc_count);
  item_type_ = RtcpItemType::kRembItem;
  return true;  // the state stays: a further REMB item may follow in the same packet
}

}  // namespace avformat
