/*
 * Turns an H.264 byte stream into RTP packets and back. SplitAnnexB yields bare NAL units,
 * Packetise puts them behind headers with consecutive sequence numbers, and Depacketise reads the
 * same layout to rebuild the stream. The two directions share no state: they agree only on the
 * 12-byte header and on how a fragment's two leading bytes carry the original NAL header.
 */
#include "testing/rtp_loss/h264_rtp.h"

namespace sorvetil::rtp_loss {

namespace {

constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};
constexpr uint8_t kFuA = 28;

// Types 1 and 5 are the slices of non-IDR and IDR pictures; any other type leaves the frame open.
bool IsPicture(uint8_t nal_header) {
  const uint8_t type = nal_header & 0x1F;
  return type == 1 || type == 5;
}

Bytes RtpHeader(const PacketiserOptions& options, uint16_t sequence, uint32_t timestamp,
                bool marker) {
  Bytes header(12);
  header[0] = 0x80;
  header[1] = static_cast<uint8_t>((marker ? 0x80 : 0) | options.payload_type);
  header[2] = static_cast<uint8_t>(sequence >> 8);
  header[3] = static_cast<uint8_t>(sequence);
  for (int i = 0; i < 4; ++i) {
    header[4 + i] = static_cast<uint8_t>(timestamp >> (24 - 8 * i));
    header[8 + i] = static_cast<uint8_t>(options.ssrc >> (24 - 8 * i));
  }
  return header;
}

void AppendUnit(const uint8_t* unit, size_t length, Bytes* out) {
  out->insert(out->end(), kStartCode, kStartCode + 4);
  out->insert(out->end(), unit, unit + length);
}

}  // namespace

std::vector<Bytes> SplitAnnexB(const Bytes& stream) {
  std::vector<Bytes> units;
  size_t i = 0;
  size_t unit_start = 0;
  bool in_unit = false;
  while (i + 3 <= stream.size()) {
    if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
      if (in_unit) {
        // With a four-byte start code the match begins at its second zero, so the first would stay
        // on the unit before. Trimming loses nothing, as a NAL unit never ends in a zero byte.
        size_t end = i;
        while (end > unit_start && stream[end - 1] == 0)
          --end;
        units.emplace_back(stream.begin() + unit_start, stream.begin() + end);
      }
      i += 3;
      unit_start = i;
      in_unit = true;
      continue;
    }
    ++i;
  }
  if (in_unit && unit_start < stream.size())
    units.emplace_back(stream.begin() + unit_start, stream.end());
  return units;
}

std::vector<std::vector<Bytes>> Packetise(const std::vector<Bytes>& nal_units,
                                          const PacketiserOptions& options) {
  std::vector<std::vector<Bytes>> frames(1);
  uint16_t sequence = options.first_sequence;
  uint32_t frame_index = 0;
  for (const Bytes& unit : nal_units) {
    if (unit.empty())
      continue;
    const bool picture = IsPicture(unit[0]);
    // Units ahead of a picture share its timestamp, since frame_index moves on only after the
    // picture. The defaults give 90000 / 25 = 3600 ticks a frame.
    const uint32_t timestamp = frame_index * (options.clock_rate / options.frame_rate);
    if (unit.size() <= options.max_payload) {
      Bytes packet = RtpHeader(options, sequence++, timestamp, picture);
      packet.insert(packet.end(), unit.begin(), unit.end());
      frames.back().push_back(std::move(packet));
    } else {
      const uint8_t indicator = static_cast<uint8_t>((unit[0] & 0xE0) | kFuA);
      const uint8_t type = unit[0] & 0x1F;
      size_t at = 1;
      while (at < unit.size()) {
        // Two payload bytes go to the fragment headers, so max_payload must exceed 2. With 1200, a
        // 3000-byte unit has 2999 bytes after its header and goes out as 1198, 1198 and 603.
        const size_t piece = std::min(options.max_payload - 2, unit.size() - at);
        const bool first = at == 1;
        const bool last = at + piece == unit.size();
        Bytes packet = RtpHeader(options, sequence++, timestamp, picture && last);
        packet.push_back(indicator);
        packet.push_back(static_cast<uint8_t>((first ? 0x80 : 0) | (last ? 0x40 : 0) | type));
        packet.insert(packet.end(), unit.begin() + static_cast<std::ptrdiff_t>(at),
                      unit.begin() + static_cast<std::ptrdiff_t>(at + piece));
        frames.back().push_back(std::move(packet));
        at += piece;
      }
    }
    if (picture) {
      ++frame_index;
      frames.emplace_back();
    }
  }
  // A stream ending in a picture leaves an empty frame opened for a next one.
  if (frames.back().empty())
    frames.pop_back();
  return frames;
}

Bytes Depacketise(const std::map<uint16_t, Bytes>& packets) {
  Bytes out;
  Bytes fragment;
  bool fragment_open = false;
  // No sequence number equals -1, so the first packet never counts as a continuation.
  int expected = -1;
  for (const auto& [sequence, packet] : packets) {
    const bool follows = expected == sequence;
    expected = static_cast<uint16_t>(sequence + 1);
    if (packet.size() <= 12)
      continue;
    const uint8_t* payload = packet.data() + 12;
    const size_t length = packet.size() - 12;
    if ((payload[0] & 0x1F) != kFuA) {
      fragment_open = false;
      AppendUnit(payload, length, &out);
      continue;
    }
    if (length < 2)
      continue;
    const bool first = (payload[1] & 0x80) != 0;
    const bool last = (payload[1] & 0x40) != 0;
    if (first) {
      // Assigning also discards an earlier unit whose last piece never came.
      fragment.assign(1, static_cast<uint8_t>((payload[0] & 0xE0) | (payload[1] & 0x1F)));
      fragment_open = true;
    } else if (!fragment_open || !follows) {
      // After a gap the unit's later pieces are dropped too, until a new first piece.
      fragment_open = false;
      continue;
    }
    fragment.insert(fragment.end(), payload + 2, payload + length);
    if (last) {
      AppendUnit(fragment.data(), fragment.size(), &out);
      fragment_open = false;
    }
  }
  return out;
}

}  // namespace sorvetil::rtp_loss
