/*
 * Parses an RTP packet front to back, moving an offset past the CSRC list and the extension, then
 * trims the padding from the end. Each length is compared with the bytes that remain before the
 * offset moves, so the offset never passes the end. ReadWallClockStamp works on the resulting
 * view, so the packet's bytes must still be alive when it is called.
 */
#include "platform/cindral/rtp_packet_parser.h"

namespace cindral {

namespace {

constexpr size_t kFixedHeaderSize = 12;
constexpr size_t kExtensionHeadSize = 4;
// The engine's video extension: 3 words of data, the stamp in its last word.
constexpr size_t kVideoExtensionSize = 12;
constexpr size_t kStampOffset = 8;
constexpr int kStampSequenceStep = 200;
constexpr int kStampWordModulo = 10000;

uint16_t LoadBe16(const uint8_t* at) {
  return static_cast<uint16_t>((at[0] << 8) | at[1]);
}

uint32_t LoadBe32(const uint8_t* at) {
  return (static_cast<uint32_t>(at[0]) << 24) | (static_cast<uint32_t>(at[1]) << 16) |
         (static_cast<uint32_t>(at[2]) << 8) | at[3];
}

uint16_t LoadLe16(const uint8_t* at) {
  return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

}  // namespace

bool ParseRtpPacket(const uint8_t* data, size_t size, RtpPacketView* view) {
  if (data == nullptr || size < kFixedHeaderSize || (data[0] >> 6) != 2)
    return false;
  // Filled locally and copied out at the end, so a refused packet leaves the caller's view
  // unchanged.
  RtpPacketView result;
  const bool has_padding = (data[0] & 0x20) != 0;
  const bool has_extension = (data[0] & 0x10) != 0;
  const size_t csrc_count = data[0] & 0x0F;
  result.marker = (data[1] & 0x80) != 0;
  result.payload_type = data[1] & 0x7F;
  result.sequence_number = LoadBe16(data + 2);
  result.timestamp = LoadBe32(data + 4);
  result.ssrc = LoadBe32(data + 8);

  // The count is at most 15, which puts the offset at 72 bytes or less.
  size_t at = kFixedHeaderSize + 4 * csrc_count;
  if (at > size)
    return false;
  if (has_extension) {
    if (size - at < kExtensionHeadSize)
      return false;
    result.extension_profile = LoadBe16(data + at);
    const size_t words = LoadBe16(data + at + 2);
    at += kExtensionHeadSize;
    // Comparing with `size - at` cannot wrap, because `at` is already known to be within `size`.
    if (words * 4 > size - at)
      return false;
    result.extension = data + at;
    result.extension_size = words * 4;
    at += words * 4;
  }
  size_t end = size;
  if (has_padding) {
    // The last byte counts the padding, itself included.
    const size_t padding = data[size - 1];
    // Padding may take the whole payload but not reach into the headers. With 3 bytes left, a
    // count of 2 leaves 1, and 4 is refused.
    if (padding == 0 || padding > end - at)
      return false;
    end -= padding;
  }
  result.payload = data + at;
  result.payload_size = end - at;
  *view = result;
  return true;
}

std::optional<int> ReadWallClockStamp(const RtpPacketView& view) {
  // The exact size check also makes the reads at offsets 8 to 11 valid.
  if (view.sequence_number % kStampSequenceStep != 0 || view.extension == nullptr ||
      view.extension_profile != 0 || view.extension_size != kVideoExtensionSize)
    return std::nullopt;
  const int high = LoadLe16(view.extension + kStampOffset);
  const int low = LoadLe16(view.extension + kStampOffset + 2);
  // Packets the sender did not stamp keep zeros there.
  if ((high == 0 && low == 0) || high >= kStampWordModulo || low >= kStampWordModulo)
    return std::nullopt;
  // Words 1234 and 5678 give 12345678; the largest result, 99999999, fits an int.
  return high * kStampWordModulo + low;
}

}  // namespace cindral
