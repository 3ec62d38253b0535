// One m= section of an SDP description: an H.264 video or AAC audio stream, or another kind
// the engine only carries along.
#ifndef ENGINE_TRANSPORT_AVFORMAT_SDP_MEDIA_H_
#define ENGINE_TRANSPORT_AVFORMAT_SDP_MEDIA_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace avformat {

constexpr uint16_t kH264PayloadType = 96;

// Payload 96 is H.264 video.
constexpr bool IsVideoPayloadType(int payload_type) {
  return payload_type == kH264PayloadType;
}
// Payload 14 is audio too, but only 97, 115 and 116 carry AAC (MPEG4-GENERIC).
constexpr bool IsAacPayloadType(int payload_type) {
  return payload_type == 97 || payload_type == 115 || payload_type == 116;
}
constexpr bool IsAudioPayloadType(int payload_type) {
  return payload_type == 14 || IsAacPayloadType(payload_type);
}

struct SdpMedia {
  static constexpr size_t kExtradataCapacity = 2048;

  // Replaces the extradata by at most kExtradataCapacity bytes of `bytes`; returns how many
  // were kept.
  uint32_t SetExtradata(const uint8_t* bytes, size_t length);

  uint32_t channels = 0;    // rtpmap third part
  uint32_t clock_rate = 0;  // rtpmap second part
  // H.264: every parameter set behind 00 00 00 01; AAC: the decoded "config" bytes. At most
  // kExtradataCapacity bytes, and only as many as the description gave: a text of many media
  // lines without parameters makes small records.
  std::vector<uint8_t> extradata;
  // The rtpmap's encoding name as written (at most 63 characters), empty without an rtpmap.
  std::string encoding_name;
  std::string connection_address;  // media-level c=
  uint16_t constant_duration = 1024;  // AAC samples per frame
  uint16_t payload_type = 0;          // from m=, replaced by rtpmap
  uint16_t port = 0;
  uint32_t packetization_mode = 0;
  // H.264: profile-level-id as a number; AAC: the audio object type.
  uint32_t profile_value = 0;
  // 2 writes "RTP/AVPF", anything else "RTP/AVP"; parsing leaves it alone.
  uint32_t rtp_profile = 0;
};

// Whether the engine can play `media`: H.264 video is payload type 96, AAC audio 97, 115 or 116,
// and where an rtpmap names the encoding it must be H264 or MPEG4-GENERIC as well (encoding
// names are case-insensitive): a payload number alone does not make VP8 or Opus H.264 or AAC.
bool IsH264Media(const SdpMedia& media);
bool IsAacMedia(const SdpMedia& media);

}  // namespace avformat

#endif  // ENGINE_TRANSPORT_AVFORMAT_SDP_MEDIA_H_
