// The play side of the demo: plays the stream that the demo publishes, through the player
// adapter, from the same loopback peers. The live-API peer is scripted to hand the player the
// SDP that the publisher uploaded and the media server's ports; a PlayHost records what the
// player delivers.
//
// Host thread only, except what PlayHost says of itself.
#ifndef TESTING_DEMO_DEMO_PLAYER_H_
#define TESTING_DEMO_DEMO_PLAYER_H_

#include <memory>
#include <string>

#include "engine/sessions/download/receiver_report.h"
#include "engine/sessions/superlogic/rtp_windows_player.h"
#include "testing/demo/play_host.h"
#include "testing/http_peer/http_peer_client.h"
#include "testing/media_server/media_server_client.h"

namespace sorvetil::demo {

struct PlayFigures {
  bool playing = false;  // the player had a play session when these were read
  ostrel::ReceiverReport report;
  int frame_rate = 0;       // pictures shown in the last whole second
  int stutters = 0;         // video stutters since the start
  int play_delay_ms = -1;   // from the stream's wall-clock stamps; -1 while none arrived
  PlayHostFigures host;
};

class DemoPlayer {
 public:
  struct Options {
    std::string stream_id;  // 32 hex digits
    std::string alias;
    std::string y4m_path;
    int frame_rate = 30;
    int keep_every = 1;  // pictures kept in the .y4m file: one in this many
    int timeout_ms = 15000;  // for every step that waits on a peer or the player
  };

  // Makes the adapter at once: making a player sets the process-wide engine texts that every
  // session's report threads read, so a host makes its players before sessions run.
  DemoPlayer(http_peer::HttpPeer* http, media_server::MediaServer* media, Options options);
  ~DemoPlayer();
  DemoPlayer(const DemoPlayer&) = delete;
  DemoPlayer& operator=(const DemoPlayer&) = delete;

  // Waits for the publisher's SDP upload and scripts the peer to serve it and to schedule
  // plays of the stream on the media server. Call once the publisher is living.
  bool ScriptPlay(std::string* error);
  // Starts playing and waits until the media server answered the play request, so that
  // nothing published from then on is missed.
  bool Start(std::string* error);
  PlayFigures Read();
  // Stops playing and closes the .y4m file. False, with the reason, when the file is not whole.
  bool Stop(std::string* error);

  PlayHost* host() { return &host_; }

 private:
  http_peer::HttpPeer* const http_;
  media_server::MediaServer* const media_;
  const Options options_;
  PlayHost host_;
  // After host_: the player's threads end before the host they report to. Null once stopped.
  std::unique_ptr<OstPlayerEngineAdapter> adapter_;
};

}  // namespace sorvetil::demo

#endif  // TESTING_DEMO_DEMO_PLAYER_H_
