/*
 * Walks one datagram from the fixed header to the payload, checking the length before each further
 * read; a failed check returns the view with `valid` still false, though some fields may already
 * be filled.
 */
#include "testing/publish_road/rtp_view.h"

namespace sorvetil::publish_road {
namespace {

constexpr size_t kFixedHeader = 12;

uint32_t ReadBigEndian(const uint8_t* p, int bytes) {
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i)
    value = value << 8 | p[i];
  return value;
}

}  // namespace

RtpView ReadRtp(const std::vector<uint8_t>& datagram) {
  RtpView view;
  if (datagram.size() < kFixedHeader || (datagram[0] >> 6) != 2)
    return view;
  const uint8_t* p = datagram.data();
  view.payload_type = p[1] & 0x7F;
  view.marker = (p[1] & 0x80) != 0;
  view.sequence = static_cast<uint16_t>(ReadBigEndian(p + 2, 2));
  view.timestamp = ReadBigEndian(p + 4, 4);
  view.ssrc = ReadBigEndian(p + 8, 4);
  // Each CSRC takes 4 bytes: a first byte of 0x92 counts two, so offset is 20, and its extension
  // bit with a length of 1 word moves the payload to 28.
  size_t offset = kFixedHeader + 4 * static_cast<size_t>(p[0] & 0x0F);
  if (p[0] & 0x10) {
    if (datagram.size() < offset + 4)
      return view;
    view.extension_bytes = 4 * static_cast<size_t>(ReadBigEndian(p + offset + 2, 2));
    offset += 4 + view.extension_bytes;
  }
  if (offset > datagram.size())
    return view;
  view.payload_offset = offset;
  view.valid = true;
  return view;
}

}  // namespace sorvetil::publish_road
