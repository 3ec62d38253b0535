/*
 * Packets enter through AddPacket, which closes the open unit when the time stamp changes, opens a
 * new one if none is open, and passes the payload to AppendPayload for sorting by NAL type. The
 * append methods all write into the one unit_, and trouble there sets its damaged flag instead of
 * stopping, so a broken unit still reaches the caller through FinishUnit. in_fragment_ carries the
 * FU-A state from packet to packet. The newest unit stays held until its marker or a packet with
 * another time stamp arrives.
 */
#include "platform/cindral/h264_depacketizer.h"

#include <utility>

namespace cindral {

namespace {

constexpr uint8_t kStartCode[] = {0, 0, 0, 1};
constexpr int kNalTypeIdr = 5;
constexpr int kNalTypeStapA = 24;
constexpr int kNalTypeFuA = 28;
constexpr uint8_t kFuStart = 0x80;
constexpr uint8_t kFuEnd = 0x40;

}  // namespace

void H264Depacketizer::AddPacket(const RtpPacketView& packet, int64_t arrival_ms,
                                 std::vector<H264AccessUnit>* finished) {
  // The cast makes the count wrap: after 65535 the next number expected is 0, where plain int
  // arithmetic would give 65536 and report a gap.
  const bool gap = have_previous_ &&
                   static_cast<uint16_t>(previous_sequence_ + 1) != packet.sequence_number;
  have_previous_ = true;
  previous_sequence_ = packet.sequence_number;

  // The lost packets may have held the rest of the unit under way, its marker among them.
  if (in_unit_ && gap)
    unit_.damaged = true;
  // Runs after the gap check, so a loss between two time stamps damages the open unit as well as
  // the one started below.
  if (in_unit_ && packet.timestamp != unit_.timestamp)
    FinishUnit(finished);
  if (!in_unit_) {
    StartUnit(packet.timestamp);
    // Lost packets right before this one may have been the start of this unit.
    unit_.damaged = gap;
  }
  // The first stamp found in a unit is kept, with the arrival time of its own packet.
  if (!unit_.wall_clock_stamp) {
    unit_.wall_clock_stamp = ReadWallClockStamp(packet);
    unit_.stamp_arrival_ms = arrival_ms;
  }
  AppendPayload(packet.payload, packet.payload_size);
  if (packet.marker)
    FinishUnit(finished);
}

void H264Depacketizer::StartUnit(uint32_t timestamp) {
  unit_ = H264AccessUnit();
  unit_.timestamp = timestamp;
  in_unit_ = true;
  in_fragment_ = false;
}

void H264Depacketizer::FinishUnit(std::vector<H264AccessUnit>* finished) {
  if (in_fragment_)
    unit_.damaged = true;  // the last fragment never came
  if (unit_.annexb.empty())
    unit_.damaged = true;
  finished->push_back(std::move(unit_));
  unit_ = H264AccessUnit();
  in_unit_ = false;
  in_fragment_ = false;
}

void H264Depacketizer::AppendNal(const uint8_t* data, size_t size) {
  // The start code counts towards the limit too; a refused NAL unit leaves the bytes gathered so
  // far untouched.
  if (size == 0 || unit_.annexb.size() + sizeof(kStartCode) + size > kMaxAccessUnitSize) {
    unit_.damaged = true;
    return;
  }
  if ((data[0] & 0x1F) == kNalTypeIdr)
    unit_.key = true;
  unit_.annexb.insert(unit_.annexb.end(), kStartCode, kStartCode + sizeof(kStartCode));
  unit_.annexb.insert(unit_.annexb.end(), data, data + size);
}

void H264Depacketizer::AppendPayload(const uint8_t* payload, size_t size) {
  if (size == 0) {
    unit_.damaged = true;
    return;
  }
  const int type = payload[0] & 0x1F;
  if (type == kNalTypeFuA) {
    AppendFragment(payload, size);
    return;
  }
  if (in_fragment_) {
    unit_.damaged = true;  // a fragmented unit was cut short
    in_fragment_ = false;
  }
  if (type >= 1 && type <= 23)
    AppendNal(payload, size);
  else if (type == kNalTypeStapA)
    AppendAggregate(payload, size);
  else
    unit_.damaged = true;  // packet forms the engine never sends
}

void H264Depacketizer::AppendFragment(const uint8_t* payload, size_t size) {
  if (size < 2) {
    unit_.damaged = true;
    return;
  }
  const uint8_t indicator = payload[0];
  const uint8_t header = payload[1];
  const uint8_t* data = payload + 2;
  const size_t data_size = size - 2;
  if (header & kFuStart) {
    if (in_fragment_)
      unit_.damaged = true;
    // FU-A splits the original NAL header: the top three bits are in the indicator, the type in
    // the fragment header. 0x7C and 0x85 give 0x60 | 0x05 = 0x65, an IDR slice.
    const uint8_t nal_header = static_cast<uint8_t>((indicator & 0xE0) | (header & 0x1F));
    // Writes the start code and the rebuilt header, and sets the key flag for an IDR; the
    // fragments' data then follows without further start codes.
    AppendNal(&nal_header, 1);
    in_fragment_ = true;
  } else if (!in_fragment_) {
    unit_.damaged = true;  // its start was lost or never sent
    return;
  }
  if (unit_.annexb.size() + data_size > kMaxAccessUnitSize) {
    unit_.damaged = true;
    // With the state cleared, the remaining fragments of this NAL unit are dropped as having no
    // start.
    in_fragment_ = false;
    return;
  }
  unit_.annexb.insert(unit_.annexb.end(), data, data + data_size);
  if (header & kFuEnd)
    in_fragment_ = false;
}

void H264Depacketizer::AppendAggregate(const uint8_t* payload, size_t size) {
  size_t at = 1;
  while (at < size) {
    if (size - at < 2) {
      unit_.damaged = true;
      return;
    }
    // Each NAL unit follows a two-byte big-endian length, so 0, 2 announces two bytes. The check
    // above keeps both reads inside the payload.
    const size_t nal_size = static_cast<size_t>((payload[at] << 8) | payload[at + 1]);
    at += 2;
    if (nal_size == 0 || nal_size > size - at) {
      unit_.damaged = true;
      return;
    }
    AppendNal(payload + at, nal_size);
    at += nal_size;
  }
}

}  // namespace cindral
