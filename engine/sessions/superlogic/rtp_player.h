// The complete player: one play session (through the exported play facade) joined to the
// outside engine, which decodes and renders. The player opens one audio and one video decode
// channel in the engine, feeds them the received RTP and RTCP, turns session states and engine
// notifications into player messages and hands decoded pictures to the application.
//
// A host keeps this order: construct; window and callbacks; Init; Start; ...; Stop; Init again
// or destroy. A process whose engine library is missing or incomplete still gets players: their
// Init fails with message 100 and -1, and every call into the engine answers -1.
//
// Threads: Init, Start, Stop and the setters run on the host's thread; the RTP and RTCP
// callbacks on the play session's down (or data-callback) thread; the state callback on its
// event thread; the notification, picture and report callbacks on the engine's threads. The
// facade is deleted only by Stop on the host's thread; engine threads reach it under the
// facade mutex, and Stop takes it away under that mutex before it stops and deletes it, so a
// late notification finds no facade instead of a deleted one. Host callbacks never run under a
// player mutex.
#ifndef ENGINE_SESSIONS_SUPERLOGIC_RTP_PLAYER_H_
#define ENGINE_SESSIONS_SUPERLOGIC_RTP_PLAYER_H_

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "engine/ostrel_export.h"
#include "engine/sessions/superlogic/rtp_player_base.h"
#include "engine/transport/sdk/sdk_interface.h"

namespace ostrel {
class RTPDownload;
struct CindralPlayerApi;
}  // namespace ostrel

class Player_SDK;

// (player, code, text, a, b): the player messages.
using PlayerMessageCallback = void (*)(Player_SDK* player, unsigned code, const char* text,
                                       int a, int b);
// (player, Y/U/V planes of an I420 picture, width, height).
using PlayerRawVideoCallback = void (*)(Player_SDK* player, char** planes, int width,
                                        int height);

class OSTREL_EXPORT Player_SDK : public WebrtcPlayerBase {
 public:
  enum PlayState : int { kIdle = 0, kInitialised = 1, kPlaying = 2 };
  enum MuteMode : int { kMuteNone = 0, kMuteAudio = 1, kMuteVideo = 2 };

  static constexpr int kAudioPayloadType = 97;
  static constexpr int kVideoPayloadType = 96;
  // RTP packets this short carry no media worth decoding.
  static constexpr int kShortestFedLength = 24;

  // Loads the engine (once per process) and registers this player's callbacks with it.
  explicit Player_SDK(const char* name);
  ~Player_SDK() override;
  Player_SDK(const Player_SDK&) = delete;
  Player_SDK& operator=(const Player_SDK&) = delete;

  // Stops, opens the decode channels, creates the facade and initialises its session. 0 or -1.
  int Init(const char* app_id, const char* alias, const char* qapi_url, const char* token,
           const char* device_id, int qapi_version, const char* extra, bool enable_schedule);
  // -1 without a facade; else starts the session and hands the engine the window. 0.
  int Start();
  // Stops the session, closes the channels, deletes the facade. 0.
  int Stop();
  // Opens both decode channels unless they are open: the video channel id (negative on a
  // refusal), 0 when they were open already, -1 without an engine.
  int StartDec();
  // The next decoded picture is saved as a JPEG file at `path`. 0.
  int SnapShot(const char* path);

  // WebrtcPlayerBase.
  int GetAudioStutterThreshold() override;
  int GetVideoStutterThreshold() override;
  int GetPlayoutDelay() override;
  bool IsYuvDump() override;
  uint8_t IsInteractive() override;
  int GetAudioFrameSize() override;
  uint8_t GetReserved10() override;

  // The process-wide callbacks of every player; the last setter wins.
  static void SetMessageCallback(PlayerMessageCallback callback);
  static PlayerMessageCallback message_callback();
  static void SetRawVideoCallback(PlayerRawVideoCallback callback);
  static PlayerRawVideoCallback raw_video_callback();

  // Stores the window; while playing the engine's answer for it, else 0 (-1 without engine).
  int SetWindow(void* window);
  void* window() const { return window_.load(); }
  void set_mute_mode(int mode) { mute_mode_.store(mode); }
  int mute_mode() const { return mute_mode_.load(); }
  void set_user_data(void* user_data) { user_data_.store(user_data); }
  void* user_data() const { return user_data_.load(); }
  void set_start_time_ms(int64_t ms) { start_time_ms_.store(ms); }
  int64_t start_time_ms() const { return start_time_ms_.load(); }
  void set_audio_device_name(const char* name);
  std::string audio_device_name() const;
  const std::string& name() const { return name_; }

  int play_state() const { return play_state_.load(); }
  int audio_channel() const { return audio_channel_.load(); }
  int video_channel() const { return video_channel_.load(); }
  // The engine's functions, null when the library is missing or incomplete.
  const ostrel::CindralPlayerApi* engine() const { return engine_; }
  // The facade while initialised or playing; host thread only.
  ostrel::RTPDownload* facade() const { return facade_; }
  // The configuration given to the facade; the host may change it.
  rtcPlayerConfig* config() { return &config_; }

  // The session's callbacks (user: the player).
  static void OnRtpPacket(const uint8_t* packet, uint16_t length, void* user);
  static void OnRtcpPacket(const uint8_t* packet, uint16_t length, int payload_type,
                           void* user);
  static void OnDownloadState(int state, const char* text, int length, void* user);
  // The engine's callbacks (user: the player as a WebrtcPlayerBase).
  static void OnNotify(void* user, int type, int a, int b);
  static void OnRawVideo(void* user, char** planes, int width, int height);
  static void OnEngineReport(void* user, const char* category, const char* json);

 private:
  static Player_SDK* FromEngineUser(void* user);
  void SendMessage(unsigned code, const char* text, int a, int b);
  void FeedRtp(const uint8_t* packet, uint16_t length);
  void FeedRtcp(const uint8_t* packet, uint16_t length, int payload_type);
  void HandleNotify(int type, int a, int b);
  void RunFirstVideoActions();
  void HandleRawVideo(char** planes, int width, int height);
  void CloseChannels();

  const std::string name_;
  rtcPlayerConfig config_{};
  // Set by the constructor, read by every thread.
  const ostrel::CindralPlayerApi* engine_ = nullptr;

  // Written by the host's thread under facade_mutex_; read without it on the host's thread
  // and under it on the engine's threads.
  std::mutex facade_mutex_;
  ostrel::RTPDownload* facade_ = nullptr;  // owned

  std::atomic<int> play_state_{kIdle};
  std::atomic<int> audio_channel_{-1};
  std::atomic<int> video_channel_{-1};
  std::atomic<bool> first_video_shown_{false};
  std::atomic<bool> first_audio_shown_{false};
  std::atomic<bool> audio_packet_seen_{false};
  std::atomic<bool> video_packet_seen_{false};
  std::atomic<int> mute_mode_{kMuteNone};
  std::atomic<void*> window_{nullptr};
  std::atomic<void*> user_data_{nullptr};
  std::atomic<int64_t> start_time_ms_{0};

  std::mutex snapshot_mutex_;
  bool snapshot_armed_ = false;  // guarded by snapshot_mutex_
  std::string snapshot_path_;    // guarded by snapshot_mutex_

  mutable std::mutex device_mutex_;
  std::string audio_device_name_;  // guarded by device_mutex_
};

#endif  // ENGINE_SESSIONS_SUPERLOGIC_RTP_PLAYER_H_
