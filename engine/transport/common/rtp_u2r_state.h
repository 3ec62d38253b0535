// Records of the publish handshake: the request the publisher sends (command 500) and the
// server's answer (command 501).
#ifndef ENGINE_TRANSPORT_COMMON_RTP_U2R_STATE_H_
#define ENGINE_TRANSPORT_COMMON_RTP_U2R_STATE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/transport/common/stream_id.h"

namespace ostrel {

// The publish request as the session fills it; the words and the flag are constants of the
// protocol.
struct RtpU2rReqState {
  static constexpr size_t kTokenSize = 32;

  // Copies at most kTokenSize bytes of the upload token; the rest of the field is zero.
  void SetToken(std::string_view upload_token);

  uint32_t first_word = 1;
  StreamId stream_id;
  uint64_t second_word = 2;
  char token[kTokenSize] = {};
  uint8_t flag = 2;
};

// The server's answer to a publish request.
struct RtpU2rRspState {
  uint32_t value = 0;  // decoded but not used by the engine
  StreamId stream_id;  // the accepted stream
  uint16_t result = 0;  // 0 accepted, anything else refused
};

}  // namespace ostrel

#endif  // ENGINE_TRANSPORT_COMMON_RTP_U2R_STATE_H_
