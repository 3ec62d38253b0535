/*
 * Scripts the loopback HTTP peer for a player. One function finds the publisher's SDP among the
 * requests received and makes it the answer of the fetch route; the other writes the play
 * schedule, which names the media ports and the SDP address.
 */
#include "bench/play_latency_play_peers.h"

#include <chrono>
#include <string>
#include <thread>

namespace sorvetil::bench {

using http_peer::Answer;

bool ServeUploadedSdp(publish_road::PublishPeers& peers, int timeout_ms) {
  constexpr int kPollMs = 100;
  // Checks at 0, 100, 200 ms and so on up to the limit, so a timeout of 250 gives three checks and
  // a timeout of 0 still gives one.
  for (int waited = 0; waited <= timeout_ms; waited += kPollMs) {
    const auto requests = peers.http().Requests(0, 0, 0);
    if (requests) {
      for (const auto& request : *requests) {
        if (request.method == "PUT" && request.path.rfind("/sdp/", 0) == 0)
          return peers.http().SetDefault(http_peer::kSdpFetchRoute,
                                         Answer::Status(200, request.body));
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
  return false;
}

bool ScriptPlaySchedule(publish_road::PublishPeers& peers, uint16_t udp_port) {
  const std::string play =
      std::string("{\"Code\":\"Success\",\"Rtp\":[{\"Format\":\"Sdp\",\"StreamId\":\"") +
      publish_road::PublishPeers::kStreamId +
      "\",\"TcpPort\":" + std::to_string(peers.media().tcp_port()) +
      ",\"UdpPort\":" + std::to_string(udp_port) + ",\"PlayToken\":\"latency-play-token\",\"Url\":\"" +
      peers.http().Url("/sdp/road") + "\"}]}";
  return peers.http().SetDefault(http_peer::kPlayScheduleRoute, Answer::Status(200, play));
}

}  // namespace sorvetil::bench
