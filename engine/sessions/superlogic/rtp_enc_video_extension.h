// The 16-byte RTP header extension of every video packet, which the media servers read: the
// packet's length, whether it carries a key unit, whether it belongs to the first unit of its
// frame, and the picture size, so a server can judge a stream without parsing H.264.
#ifndef ENGINE_SESSIONS_SUPERLOGIC_RTP_ENC_VIDEO_EXTENSION_H_
#define ENGINE_SESSIONS_SUPERLOGIC_RTP_ENC_VIDEO_EXTENSION_H_

#include <cstdint>

namespace ostrel {

// Extension header (4 bytes) and its three 32-bit words of data.
inline constexpr int kVideoHeaderExtensionSize = 16;

// Bits of the flags word (bytes 6-7 of the extension).
inline constexpr uint16_t kVideoFlagKeyUnit = 0x0001;
inline constexpr uint16_t kVideoFlagFirstUnit = 0x0002;
// Bit of the width word (bytes 8-9).
inline constexpr uint16_t kVideoFlagNonReference = 0x1000;

// Bits 2-15 of the flags word: height / 16 from bit 2 and width / 16 - height / 16 from bit 9,
// cut to 16 bits.
uint16_t video_geometry_bits(int width, int height);

// Whether a unit of this type counts as a key unit (IDR, SEI, SPS, PPS).
bool is_video_key_unit(int nal_unit_type);

// Writes the extension at `at` for one packet of `packet_length` bytes carrying (part of) a unit
// with the given header fields. The last 4 bytes stay 0; the publish session stamps the wall
// clock time into them later in some packets.
void write_video_header_extension(uint8_t* at, int packet_length, int nal_unit_type,
                                  int nal_ref_idc, bool first_unit, int width, int height);

}  // namespace ostrel

#endif  // ENGINE_SESSIONS_SUPERLOGIC_RTP_ENC_VIDEO_EXTENSION_H_
