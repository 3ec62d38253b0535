/*
 * Copies the token and user agent texts into the fixed-width fields of the play request through
 * one shared helper.
 */
#include "engine/transport/common/rtp_d2p_state.h"

#include "engine/transport/common/text_field.h"

namespace ostrel {

void RtpD2pReqState::SetToken(std::string_view play_token) {
  fill_text_field(token, kTokenSize, play_token);
}

void RtpD2pReqState::SetUserAgent(std::string_view user_agent_text) {
  fill_text_field(user_agent, kUserAgentSize, user_agent_text);
}

}  // namespace ostrel
