// When the publish connection tries again: after each connection error while reconnects are
// allowed, 2 seconds later; 11 reconnects in a row at most, counted from the last successful
// connect. A refused stream ends reconnecting for good.
#ifndef SERVICE_MEDIA_LIVE_PRIVATE_ROAD_RECONNECT_POLICY_H_
#define SERVICE_MEDIA_LIVE_PRIVATE_ROAD_RECONNECT_POLICY_H_

#include <cstdint>

#include "base/time/time.h"

namespace media {

class ReconnectPolicy {
 public:
  static constexpr uint32_t kMaxReconnects = 11;
  static base::TimeDelta Delay() { return base::TimeDelta::FromSeconds(2); }

  enum class Decision { kReconnect, kGiveUp };

  void OnConnected() { attempts_ = 0; }
  // After a connection error.
  Decision OnConnectionError();
  // The server refused the stream.
  void Forbid() { allowed_ = false; }

  bool allowed() const { return allowed_; }
  uint32_t attempts() const { return attempts_; }

 private:
  bool allowed_ = true;
  uint32_t attempts_ = 0;
};

}  // namespace media

#endif  // SERVICE_MEDIA_LIVE_PRIVATE_ROAD_RECONNECT_POLICY_H_
