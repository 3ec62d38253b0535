// The host's part on the play road, reduced to what the latency benchmark needs: one player
// adapter whose decoded pictures are stamped on arrival (on the outside engine's thread, in
// the raw-video callback) and logged by the frame number they carry, and whose errors are
// counted. The adapter's user data points back here, so no process-wide pointer is needed.
#ifndef BENCH_PLAY_LATENCY_PLAYER_H_
#define BENCH_PLAY_LATENCY_PLAYER_H_

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bench/play_latency_picture_log.h"
#include "engine/sessions/superlogic/rtp_windows_player.h"

namespace sorvetil::bench {

// One onPlayerError call: the engine's text is only valid during the call, so it is copied.
struct PlayerError {
  std::chrono::steady_clock::time_point at;
  unsigned code = 0;
  std::string text;
};

class LatencyPlayer : public OstRtpPlayerEventListenerlistener {
 public:
  // `log` must outlive the player.
  LatencyPlayer(const OstRtpPlayerParam& param, PictureLog* log);
  ~LatencyPlayer();
  LatencyPlayer(const LatencyPlayer&) = delete;
  LatencyPlayer& operator=(const LatencyPlayer&) = delete;

  // The configured playout delay, which the outside engine's reorder buffer waits at most.
  int playout_delay_ms();
  int Start(const char* settings);
  int Stop();

  // The engine's own play delay from the sender's wall-clock stamp (notification 1204), -1
  // before the first sample. Host thread only, between Start and Stop.
  int engine_play_delay_ms();
  // Every error so far, oldest first.
  std::vector<PlayerError> errors() const;

  // OstRtpPlayerEventListenerlistener.
  void onPlayerError(OstPlayerEngineAdapter* adapter, unsigned code, const char* text) override;
  void onPlayerFirstPicture(OstPlayerEngineAdapter* adapter, unsigned code,
                            const char* text) override;

 private:
  static void OnPicture(OstPlayerEngineAdapter* adapter, char** planes, int width, int height);

  PictureLog* const log_;
  std::unique_ptr<OstPlayerEngineAdapter> adapter_;
  mutable std::mutex errors_mutex_;
  std::vector<PlayerError> errors_;  // guarded by errors_mutex_
};

}  // namespace sorvetil::bench

#endif  // BENCH_PLAY_LATENCY_PLAYER_H_
