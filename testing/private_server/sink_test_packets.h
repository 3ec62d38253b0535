// Wire bytes a publisher sends, for the sink's tests: packet headers, requests of stream state
// (354) and FLV-data packets (356), sound or spoilt as a case needs; and a line count for
// reading ffprobe's listings.
#ifndef TESTING_PRIVATE_SERVER_SINK_TEST_PACKETS_H_
#define TESTING_PRIVATE_SERVER_SINK_TEST_PACKETS_H_

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace sorvetil::private_server::test {

using Bytes = std::vector<uint8_t>;

inline const Bytes kStreamId = {0x1f, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

inline void AppendU32(uint32_t value, Bytes* out) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(value >> shift));
}

inline Bytes Header(uint16_t command, uint32_t size, uint8_t marker = 0xFF, uint8_t version = 1) {
  Bytes header = {marker, version, static_cast<uint8_t>(command >> 8),
                  static_cast<uint8_t>(command)};
  AppendU32(size, &header);
  return header;
}

inline Bytes StateRequest(const Bytes& id = kStreamId, uint32_t word = 2) {
  Bytes packet = Header(354, 69);
  AppendU32(word, &packet);
  packet.insert(packet.end(), id.begin(), id.end());
  packet.resize(69, 0);  // publish mode, token, the last zero
  return packet;
}

// The 355 that accepts `id`.
inline Bytes Acceptance(const Bytes& id = kStreamId) {
  Bytes packet = Header(355, 26);
  packet.insert(packet.end(), id.begin(), id.end());
  packet.insert(packet.end(), {0, 0});
  return packet;
}

// `size_skew` is added to the N field, `flag` is byte 28.
inline Bytes FlvData(const Bytes& payload, const Bytes& id = kStreamId, uint8_t flag = 0,
                     int size_skew = 0) {
  Bytes packet = Header(356, static_cast<uint32_t>(29 + payload.size()));
  packet.insert(packet.end(), id.begin(), id.end());
  AppendU32(static_cast<uint32_t>(static_cast<int>(payload.size()) + size_skew), &packet);
  packet.push_back(flag);
  packet.insert(packet.end(), payload.begin(), payload.end());
  return packet;
}

inline Bytes Join(const std::vector<Bytes>& pieces) {
  Bytes all;
  for (const Bytes& piece : pieces) all.insert(all.end(), piece.begin(), piece.end());
  return all;
}

// How many lines of `text` are exactly `line` (ffprobe's listing of packet types).
inline uint64_t CountLines(const std::string& text, const std::string& line) {
  std::istringstream lines(text);
  uint64_t count = 0;
  for (std::string each; std::getline(lines, each);) count += each == line;
  return count;
}

}  // namespace sorvetil::private_server::test

#endif  // TESTING_PRIVATE_SERVER_SINK_TEST_PACKETS_H_
