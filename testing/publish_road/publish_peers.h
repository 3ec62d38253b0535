// The two loopback servers a publisher needs, started and scripted for one stream: http_peer as
// the live-API service (2.0 publish schedule, SDP upload, log-level control, report sink) and
// media_server as the media server. Starting them also points this process's engine at the
// peer, so construct this before any engine object.
#ifndef TESTING_PUBLISH_ROAD_PUBLISH_PEERS_H_
#define TESTING_PUBLISH_ROAD_PUBLISH_PEERS_H_

#include <string>

#include "engine/sessions/superlogic/rtp_windows_sender.h"
#include "testing/http_peer/http_peer_client.h"
#include "testing/media_server/media_server_client.h"

namespace sorvetil::publish_road {

class PublishPeers {
 public:
  // The stream the schedule hands out, as 32 hex digits.
  static constexpr char kStreamId[] = "5d0c1f2e3a4b59687766554433221100";
  static constexpr char kUploadToken[] = "road-upload-token";

  PublishPeers() = default;
  ~PublishPeers();
  PublishPeers(const PublishPeers&) = delete;
  PublishPeers& operator=(const PublishPeers&) = delete;

  // Starts both servers on free loopback ports, scripts the live API's answers and sets the
  // engine's live-API and statistics hosts (and NO_PROXY) in the environment. False, with the
  // reason in `error`, when a server did not come up or refused its script.
  bool Start(std::string* error);
  void Stop();
  // Forgets what both servers recorded and scripts them again.
  bool Reset(std::string* error);

  // A publish parameter record for this stream's schedule.
  OstRtpLiveParam Param(const char* alias, int bitrate) const;

  http_peer::HttpPeer& http() { return http_; }
  media_server::MediaServer& media() { return media_; }

 private:
  bool Script(std::string* error);

  http_peer::HttpPeer http_;
  media_server::MediaServer media_;
};

}  // namespace sorvetil::publish_road

#endif  // TESTING_PUBLISH_ROAD_PUBLISH_PEERS_H_
