// The publishing roads the local profile's protocol value selects. Every value other than
// kProtocolRtp selects the service's own TCP publisher with x264 and the AAC encoder.
#ifndef SERVICE_MEDIA_BASE_PUBLISH_PROTOCOL_H_
#define SERVICE_MEDIA_BASE_PUBLISH_PROTOCOL_H_

#include <cstdint>

namespace media {

inline constexpr int32_t kProtocolFlv = 0;
inline constexpr int32_t kProtocolRtp = 1;  // The engine library's RTP publisher.
inline constexpr int32_t kProtocolRtmp = 2;

// "flv", "rtp" or "rtmp"; "unknown" for any other value. Used in the settings report.
const char* ProtocolName(int32_t protocol);

}  // namespace media

#endif  // SERVICE_MEDIA_BASE_PUBLISH_PROTOCOL_H_
