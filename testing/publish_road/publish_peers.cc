/*
 * Brings up the two local servers and gives them matching answers, so that a publisher is led from
 * the schedule to the media server. Start runs the servers first because their ports go into the
 * environment and the schedule. Script then registers the answers and the stream, and Reset
 * repeats that step after clearing both servers. Param builds the record that sends a publisher to
 * the HTTP peer.
 */
#include "testing/publish_road/publish_peers.h"

#include <stdlib.h>

#include <cstdio>

namespace sorvetil::publish_road {

using http_peer::Answer;

PublishPeers::~PublishPeers() { Stop(); }

bool PublishPeers::Start(std::string* error) {
  // Loopback only: no proxy from the environment may sit between the engine and the peer.
  unsetenv("http_proxy");
  unsetenv("HTTP_PROXY");
  setenv("NO_PROXY", "*", 1);
  // If the media server fails to start, the HTTP peer stays up until Stop or the destructor.
  if (!http_.Start(error) || !media_.Start(error))
    return false;
  const std::string host = "127.0.0.1:" + std::to_string(http_.port());
  setenv("SORVETIL_LIVE_API_HOST", host.c_str(), 1);
  setenv("SORVETIL_STATS_HOST", host.c_str(), 1);
  return Script(error);
}

void PublishPeers::Stop() {
  media_.Stop();
  http_.Stop();
}

bool PublishPeers::Reset(std::string* error) {
  // The environment is not touched here; it keeps the hosts that Start set.
  if (!http_.Reset() || !media_.Reset()) {
    if (error != nullptr)
      *error = "a peer did not reset";
    return false;
  }
  return Script(error);
}

bool PublishPeers::Script(std::string* error) {
  // The stream id and token here are the same constants registered with the media server below, so
  // what the publisher is told matches what the server expects.
  const std::string schedule =
      "{\"Code\":0,\"Data\":{\"Url\":\"" + http_.Url("/sdp/road") + "\",\"StreamId\":\"" +
      kStreamId + "\",\"ServerTcpPort\":" + std::to_string(media_.tcp_port()) +
      ",\"ServerUdpPort\":" + std::to_string(media_.udp_port()) + ",\"UploadToken\":\"" +
      kUploadToken + "\"}}";
  media_server::StreamConfig stream;
  stream.stream_id = kStreamId;
  stream.publish_token = kUploadToken;
  // The chain stops at the first refusal, leaving later routes and the stream unset.
  const bool ok = http_.SetDefault(http_peer::kReportRoute, Answer::Status(200, "{}")) &&
                  http_.SetDefault(http_peer::kLogControlRoute, Answer::Status(200, "{}")) &&
                  http_.SetDefault(http_peer::kSdpUploadRoute, Answer::Status(200)) &&
                  http_.SetDefault(http_peer::kUploadScheduleRoute, Answer::Status(200, schedule)) &&
                  media_.AddStream(stream);
  if (!ok && error != nullptr)
    *error = "a peer refused its script";
  return ok;
}

// Call after Start, as the URL carries the HTTP peer's port. Each snprintf is bounded by its
// field, so an alias that is too long is cut and still terminated.
OstRtpLiveParam PublishPeers::Param(const char* alias, int bitrate) const {
  OstRtpLiveParam param{};
  std::snprintf(param.app_id, sizeof(param.app_id), "%s", "road_app");
  std::snprintf(param.token, sizeof(param.token), "%s", "road-host-token");
  std::snprintf(param.alias, sizeof(param.alias), "%s", alias);
  std::snprintf(param.qapi_url, sizeof(param.qapi_url), "127.0.0.1:%u", http_.port());
  std::snprintf(param.device_id, sizeof(param.device_id), "%s", "road-device-0001");
  param.bitrate = bitrate;
  param.qapi_version = 2;
  return param;
}

}  // namespace sorvetil::publish_road
