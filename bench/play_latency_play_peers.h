// The play side's script of the loopback live-API service, on top of the publish road's peers:
// the SDP the publisher uploaded is served back at the player's fetch, and the play schedule
// names the media server at a port of the caller's choice (an impairment proxy in front of it).
#ifndef BENCH_PLAY_LATENCY_PLAY_PEERS_H_
#define BENCH_PLAY_LATENCY_PLAY_PEERS_H_

#include <cstdint>

#include "testing/publish_road/publish_peers.h"

namespace sorvetil::bench {

// Waits (at most `timeout_ms`) for the publisher's SDP upload and serves its body on the SDP
// fetch route. False when no upload came.
bool ServeUploadedSdp(publish_road::PublishPeers& peers, int timeout_ms);

// The play schedule answer: the stream of PublishPeers::kStreamId on the media server's TCP
// port and on UDP port `udp_port`.
bool ScriptPlaySchedule(publish_road::PublishPeers& peers, uint16_t udp_port);

}  // namespace sorvetil::bench

#endif  // BENCH_PLAY_LATENCY_PLAY_PEERS_H_
