// What stands behind one OstPlayerEngineAdapter (and its copies): the player, the host's
// listener and raw-video callback, and the play parameters. The player's user data is this
// object, so that the process-wide message and picture callbacks find the adapter of the
// player that calls them, however many adapters there are.
//
// The routing callbacks look the user data up among the live internal objects before they use
// it: a player of the flat functions carries the host's own user data, which must not be taken
// for an adapter.
#ifndef ENGINE_SESSIONS_SUPERLOGIC_RTP_WINDOWS_PLAYER_INTERNAL_H_
#define ENGINE_SESSIONS_SUPERLOGIC_RTP_WINDOWS_PLAYER_INTERNAL_H_

#include <atomic>
#include <mutex>
#include <vector>

#include "engine/sessions/superlogic/rtp_player.h"
#include "engine/sessions/superlogic/rtp_windows_player.h"

namespace ostrel {

class PlayerEngineAdapterInternal {
 public:
  PlayerEngineAdapterInternal(OstPlayerEngineAdapter* owner, const OstRtpPlayerParam& param);
  ~PlayerEngineAdapterInternal();
  PlayerEngineAdapterInternal(const PlayerEngineAdapterInternal&) = delete;
  PlayerEngineAdapterInternal& operator=(const PlayerEngineAdapterInternal&) = delete;

  // Another adapter shares this object from now on.
  void AddHolder(OstPlayerEngineAdapter* holder);
  // `holder` lets go; true when it was the last one and the object is to be deleted.
  bool RemoveHolder(OstPlayerEngineAdapter* holder);

  // Applies the interactive settings, then Init and Start of the player.
  int StartPlay(const char* settings);

  void set_listener(OstRtpPlayerEventListenerlistener* listener) { listener_.store(listener); }
  void set_raw_video_callback(OstPlayerRawVideoCallback callback) {
    raw_video_callback_.store(callback);
  }
  Player_SDK* player() const { return player_; }
  OstPlayerEngineAdapter* owner() const { return owner_.load(); }
  const OstRtpPlayerParam& param() const { return param_; }

  // The process-wide player callbacks while adapters route them.
  static void OnPlayerMessage(Player_SDK* player, unsigned code, const char* text, int a,
                              int b);
  static void OnRawVideo(Player_SDK* player, char** planes, int width, int height);

 private:
  // The live internal object whose player is `player`, or null.
  static PlayerEngineAdapterInternal* Find(Player_SDK* player);

  std::atomic<OstPlayerRawVideoCallback> raw_video_callback_{nullptr};
  std::atomic<OstRtpPlayerEventListenerlistener*> listener_{nullptr};  // not owned
  // Owned; never replaced, so the callbacks may compare it while the player stops.
  Player_SDK* const player_;
  // The adapter the callbacks name: the first holder still alive.
  std::atomic<OstPlayerEngineAdapter*> owner_;
  const OstRtpPlayerParam param_;

  std::mutex holders_mutex_;
  std::vector<OstPlayerEngineAdapter*> holders_;  // guarded by holders_mutex_
};

}  // namespace ostrel

#endif  // ENGINE_SESSIONS_SUPERLOGIC_RTP_WINDOWS_PLAYER_INTERNAL_H_
