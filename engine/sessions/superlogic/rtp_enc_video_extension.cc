#include "engine/sessions/superlogic/rtp_enc_video_extension.h"

#include <cstring>

namespace ostrel {
namespace {

// Extension length in 32-bit words, after the 4-byte extension header.
constexpr uint8_t kExtensionWords = 3;
constexpr int kDimensionMask = 0xFFF;

void store_le16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

uint16_t video_geometry_bits(int width, int height) {
  // Arithmetic shifts on signed values, as the servers decode them; C++20 defines the left
  // shift of a negative value, so odd sizes stay well defined.
  const int height16 = height >> 4;
  const int width16 = width >> 4;
  return static_cast<uint16_t>((height16 << 2) | ((width16 - height16) << 9));
}

bool is_video_key_unit(int nal_unit_type) {
  return nal_unit_type >= 5 && nal_unit_type <= 8;
}

void write_video_header_extension(uint8_t* at, int packet_length, int nal_unit_type,
                                  int nal_ref_idc, bool first_unit, int width, int height) {
  std::memset(at, 0, kVideoHeaderExtensionSize);
  at[3] = kExtensionWords;
  store_le16(at + 4, static_cast<uint16_t>(packet_length));

  uint16_t flags = video_geometry_bits(width, height);
  if (is_video_key_unit(nal_unit_type))
    flags |= kVideoFlagKeyUnit;
  if (first_unit)
    flags |= kVideoFlagFirstUnit;
  store_le16(at + 6, flags);

  uint16_t width_word = static_cast<uint16_t>((width >> 1) & kDimensionMask);
  const bool low_reference = nal_ref_idc == 0 || nal_ref_idc == 0x20;
  if (low_reference && !is_video_key_unit(nal_unit_type))
    width_word |= kVideoFlagNonReference;
  store_le16(at + 8, width_word);
  store_le16(at + 10, static_cast<uint16_t>((height >> 1) & kDimensionMask));
}

}  // namespace ostrel
