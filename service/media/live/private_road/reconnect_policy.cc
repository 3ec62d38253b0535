/*
 * Answers each connection error; the eleventh in a row still reconnects but bars the twelfth.
 */
#include "service/media/live/private_road/reconnect_policy.h"

namespace media {

ReconnectPolicy::Decision ReconnectPolicy::OnConnectionError() {
  if (!allowed_) return Decision::kGiveUp;
  if (++attempts_ >= kMaxReconnects) allowed_ = false;
  return Decision::kReconnect;
}

}  // namespace media
