#include "engine/transport/avformat/sdp_media.h"

#include <algorithm>
#include <cstring>

namespace avformat {

uint32_t SdpMedia::SetExtradata(const uint8_t* bytes, size_t length) {
  size_t kept = bytes == nullptr ? 0 : std::min(length, kExtradataCapacity);
  if (kept > 0)
    std::memcpy(extradata.data(), bytes, kept);
  extradata_length = static_cast<uint32_t>(kept);
  return extradata_length;
}

}  // namespace avformat
