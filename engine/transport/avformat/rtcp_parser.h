// Walks one received RTCP compound packet item by item, reading the bytes in place. It knows
// SR and RR with their report blocks, SDES CNAME items, BYE, generic NACK, APP and REMB, and
// steps over everything else. Malformed input never fails loudly: it ends the walk or drops
// the packet it is in. Every length and count read from the packet is checked against the
// bytes that are there before anything is read.
#ifndef ENGINE_TRANSPORT_AVFORMAT_RTCP_PARSER_H_
#define ENGINE_TRANSPORT_AVFORMAT_RTCP_PARSER_H_

#include <cstddef>
#include <cstdint>

namespace avformat {

enum class RtcpItemType {
  kNone = 0,  // nothing more
  kReceiverReport = 1,
  kSenderReport = 2,
  kReportBlock = 3,
  kSdes = 4,
  kSdesChunk = 5,  // a chunk that carried an accepted CNAME
  kBye = 6,
  kNack = 7,
  kNackItem = 8,
  kApp = 9,
  kAppData = 10,
  kRembTag = 11,
  kRembItem = 12,
  kPsfbApp = 13,
};

// The fields of the item last returned; only the part of the item's type is meaningful.
struct RtcpParsedItem {
  struct Report {
    uint32_t sender_ssrc = 0;
    uint8_t report_block_count = 0;
    // Sender reports only.
    uint32_t ntp_seconds = 0;
    uint32_t ntp_fraction = 0;
    uint32_t rtp_timestamp = 0;
    uint32_t sender_packet_count = 0;
    uint32_t sender_octet_count = 0;
  };
  struct ReportBlock {
    uint32_t source_ssrc = 0;
    uint8_t fraction_lost = 0;
    uint32_t cumulative_lost = 0;  // 24 bits, unsigned
    uint32_t extended_highest_sequence = 0;
    uint32_t jitter = 0;
    uint32_t last_sr = 0;
    uint32_t delay_since_last_sr = 0;
  };
  struct SdesChunk {
    uint32_t ssrc = 0;
    char cname[256] = {};  // NUL-terminated
  };
  struct Feedback {
    uint32_t sender_ssrc = 0;
    uint32_t media_ssrc = 0;
  };
  struct NackItem {
    uint16_t packet_id = 0;
    uint16_t bitmask = 0;
  };
  struct App {
    uint8_t subtype = 0;
    uint32_t name = 0;
  };
  struct AppData {
    static constexpr size_t kMaxPiece = 128;
    uint8_t data[kMaxPiece] = {};
    uint16_t size = 0;
  };
  struct RembItem {
    uint32_t bitrate = 0;
    uint8_t ssrc_count = 0;
    uint32_t ssrcs[255] = {};
  };

  Report report;  // SR and RR
  ReportBlock report_block;
  SdesChunk sdes_chunk;
  uint32_t bye_ssrc = 0;
  Feedback feedback;  // generic NACK and PSFB application feedback
  NackItem nack_item;
  App app;
  AppData app_data;
  RembItem remb_item;
};

class RtcpParser {
 public:
  // `data` must stay valid while the parser is used. A null pointer, fewer than 4 bytes or an
  // invalid first header make the compound invalid: it yields no items.
  RtcpParser(const uint8_t* data, size_t length);
  RtcpParser(const RtcpParser&) = delete;
  RtcpParser& operator=(const RtcpParser&) = delete;

  bool is_valid() const { return valid_; }

  // Advances to the next item and returns its type; kNone once the walk has ended, and on every
  // call after that.
  RtcpItemType Iterate();

  RtcpItemType item_type() const { return item_type_; }
  const RtcpParsedItem& item() const { return item_; }

 private:
  enum class State {
    kTopLevel,
    kReportBlockItem,
    kSdesChunk,
    kByeItem,
    kNackItem,
    kAppItem,
    kPsfbAppItem,
    kRembItem,
  };
  enum class ChunkResult { kCName, kNoCName, kDropPacket };

  struct Header {
    uint8_t count = 0;
    uint8_t packet_type = 0;
    uint16_t octet_length = 0;
  };

  // Reads the header at the current position; false when it is not a valid header.
  bool ReadHeader(Header* header) const;
  // Bytes left between the current position and the end of the current packet.
  size_t PacketBytesLeft() const { return static_cast<size_t>(packet_end_ - position_); }
  // Moves to the end of the current packet and back to the top level.
  void EndPacket();
  // Ends the whole walk: every later Iterate returns kNone.
  RtcpItemType EndWalk();

  // Each returns true when it produced an item; false means "go on iterating".
  bool IterateTopLevel(bool* walk_ended);
  bool IterateReportBlock();
  bool IterateSdesChunk();
  ChunkResult ReadSdesItems();
  bool IterateBye();
  bool IterateNackItem();
  bool IterateAppItem();
  bool IteratePsfbAppItem();
  bool IterateRembItem();

  const uint8_t* const end_;
  bool valid_ = false;
  const uint8_t* position_;
  const uint8_t* packet_end_;
  State state_ = State::kTopLevel;
  uint8_t count_ = 0;  // items left in the current packet, from the header's count field
  RtcpItemType item_type_ = RtcpItemType::kNone;
  RtcpParsedItem item_;
};

}  // namespace avformat

#endif  // ENGINE_TRANSPORT_AVFORMAT_RTCP_PARSER_H_
