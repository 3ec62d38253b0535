/*
 * Maps a protocol number to a fixed lower-case string literal, which callers must not free.
 */
#include "service/media/base/publish_protocol.h"

namespace media {

const char* ProtocolName(int32_t protocol) {
  switch (protocol) {
    case kProtocolFlv:
      return "flv";
    case kProtocolRtp:
      return "rtp";
    case kProtocolRtmp:
      return "rtmp";
    default:
      return "unknown";
  }
}

}  // namespace media
