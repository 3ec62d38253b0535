// The play request a player sends (command 600).
#ifndef ENGINE_TRANSPORT_COMMON_RTP_D2P_STATE_H_
#define ENGINE_TRANSPORT_COMMON_RTP_D2P_STATE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/transport/common/stream_id.h"

namespace ostrel {

// The play request as the session fills it; the word and the flag are constants of the
// protocol.
struct RtpD2pReqState {
  static constexpr size_t kTokenSize = 32;
  static constexpr size_t kUserAgentSize = 128;

  // Copy at most the field's width of the text; the rest of the field is zero.
  void SetToken(std::string_view play_token);
  void SetUserAgent(std::string_view user_agent_text);

  uint32_t first_word = 1;
  StreamId stream_id;
  char token[kTokenSize] = {};
  uint8_t flag = 2;
  char user_agent[kUserAgentSize] = {};
};

}  // namespace ostrel

#endif  // ENGINE_TRANSPORT_COMMON_RTP_D2P_STATE_H_
