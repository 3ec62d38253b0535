/*
 * Stores codec bytes within a fixed bound and decides whether a media record is playable, from its
 * payload type together with its encoding name.
 */
#include "engine/transport/avformat/sdp_media.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace avformat {
namespace {

bool NamesEncodingOrNone(const SdpMedia& media, std::string_view name) {
  if (media.encoding_name.empty())
    return true;
  return std::equal(media.encoding_name.begin(), media.encoding_name.end(), name.begin(),
                    name.end(), [](char a, char b) {
                      // Only the record's side is raised to upper case, so callers must pass the
                      // name in capitals.
                      return std::toupper(static_cast<unsigned char>(a)) == b;
                    });
}

}  // namespace

uint32_t SdpMedia::SetExtradata(const uint8_t* bytes, size_t length) {
  // Null bytes count as length zero, which clears the extradata; longer input is cut at the
  // capacity.
  const size_t kept = bytes == nullptr ? 0 : std::min(length, kExtradataCapacity);
  extradata.assign(bytes, bytes + kept);
  return static_cast<uint32_t>(kept);
}

bool IsH264Media(const SdpMedia& media) {
  return IsVideoPayloadType(media.payload_type) && NamesEncodingOrNone(media, "H264");
}

bool IsAacMedia(const SdpMedia& media) {
  return IsAacPayloadType(media.payload_type) && NamesEncodingOrNone(media, "MPEG4-GENERIC");
}

}  // namespace avformat
