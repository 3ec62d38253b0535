/*
 * Fills the publish request's fixed-width token field through the shared text helper.
 */
#include "engine/transport/common/rtp_u2r_state.h"

#include "engine/transport/common/text_field.h"

namespace ostrel {

void RtpU2rReqState::SetToken(std::string_view upload_token) {
  fill_text_field(token, kTokenSize, upload_token);
}

}  // namespace ostrel
