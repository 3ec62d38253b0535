// Test helpers: byte fixtures written as hex text, and buffers loaded with them.
#ifndef ENGINE_TRANSPORT_COMMON_HEX_FIXTURE_H_
#define ENGINE_TRANSPORT_COMMON_HEX_FIXTURE_H_

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/transport/common/stream_id.h"
#include "engine/transport/util/data_buffer.h"

namespace ostrel {
namespace test {

// "FF 01 01f4" -> {0xFF, 0x01, 0x01, 0xF4}; blanks are ignored so fixtures can be grouped by
// field. A malformed fixture is a bug in the test, so it aborts loudly.
inline std::vector<uint8_t> FromHex(std::string_view hex) {
  std::vector<uint8_t> bytes;
  int high = -1;
  for (char c : hex) {
    if (c == ' ')
      continue;
    int digit = (c >= '0' && c <= '9')   ? c - '0'
                : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                         : -1;
    if (digit < 0) {
      std::fprintf(stderr, "bad hex fixture: %.*s\n", static_cast<int>(hex.size()), hex.data());
      std::abort();
    }
    if (high < 0) {
      high = digit;
    } else {
      bytes.push_back(static_cast<uint8_t>(high << 4 | digit));
      high = -1;
    }
  }
  if (high >= 0)
    std::abort();
  return bytes;
}

// `pair` (two hex digits) repeated `count` times, for long zero or filler runs.
inline std::string RepeatHex(std::string_view pair, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i)
    out += pair;
  return out;
}

// Upper-case hex of bytes, so a failing comparison shows both sides as fixtures.
inline std::string ToHexText(const uint8_t* bytes, size_t size) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0x0F];
  }
  return out;
}

inline std::string PendingHex(const DataBuffer& buffer) {
  return ToHexText(buffer.data(), buffer.pending());
}

inline std::string WithoutBlanks(std::string_view hex) {
  std::string out;
  for (char c : hex)
    if (c != ' ')
      out += c;
  return out;
}

// A buffer holding `bytes` behind `skipped` bytes that were already consumed, so decoders are
// seen to work at the read offset rather than at the start of the storage.
inline std::unique_ptr<DataBuffer> BufferHolding(const std::vector<uint8_t>& bytes,
                                                 uint32_t skipped = 0) {
  auto buffer = std::make_unique<DataBuffer>(static_cast<int>(bytes.size() + skipped));
  std::vector<uint8_t> junk(skipped, 0xEE);
  if (skipped > 0) {
    buffer->Append(junk.data(), skipped);
    buffer->Consume(skipped);
  }
  if (!bytes.empty())
    buffer->Append(bytes.data(), static_cast<uint32_t>(bytes.size()));
  return buffer;
}

// The stream id the codec tests use: "000102...0f" as text; on the wire byte 0 comes first.
inline constexpr char kIdText[] = "000102030405060708090a0b0c0d0e0f";
inline constexpr char kIdWire[] = "0F0E0D0C0B0A09080706050403020100";

inline StreamId TestId() {
  StreamId id;
  id.FromString(kIdText);
  return id;
}

}  // namespace test
}  // namespace ostrel

#endif  // ENGINE_TRANSPORT_COMMON_HEX_FIXTURE_H_
