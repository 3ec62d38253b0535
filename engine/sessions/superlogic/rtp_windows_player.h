// The exported play front end: one adapter per played alias. It wraps one Player_SDK, takes the
// play parameters as one fixed record, interactive-mode settings as a JSON text at start, and
// reports through a listener and a raw-video callback that both carry the adapter.
//
// A host keeps this order: construct (which makes the adapters' message routing the process's
// player message callback); setPlayerEventListener, setVideoRawDataCallback, setWindow;
// startPlay; stopPlay; destroy. The listener and the callback run on the threads that deliver
// player messages and pictures: the host's own for message 100 of a failed start, the play
// session's event thread for session states, the engine's threads for 1002 and pictures. The
// host must not destroy the adapter while these may still run.
//
// Copies share one player: it lives until the last adapter sharing it is destroyed.
#ifndef ENGINE_SESSIONS_SUPERLOGIC_RTP_WINDOWS_PLAYER_H_
#define ENGINE_SESSIONS_SUPERLOGIC_RTP_WINDOWS_PLAYER_H_

#include "engine/ostrel_export.h"

class OstPlayerEngineAdapter;
class Player_SDK;

namespace ostrel {
class PlayerEngineAdapterInternal;
class RTPDownload;
}  // namespace ostrel

// Filled by the host; the adapter keeps a copy. Texts are zero-terminated within their arrays.
struct OstRtpPlayerParam {
  char alias[128];
  char app_id[32];
  char token[64];      // the play token
  char qapi_url[128];  // the live-API endpoint of the deployment
  char device_id[64];
};

class OstRtpPlayerEventListenerlistener {
 public:
  // Codes 100 to 500: 100 no server or a failed start, 102 SDP failed, 103 reconnect limit.
  virtual void onPlayerError(OstPlayerEngineAdapter* adapter, unsigned code,
                             const char* text) = 0;
  // Code 1002, "rtc player first video frame".
  virtual void onPlayerFirstPicture(OstPlayerEngineAdapter* adapter, unsigned code,
                                    const char* text) = 0;

 protected:
  ~OstRtpPlayerEventListenerlistener() = default;
};

// (adapter, Y/U/V planes of an I420 picture as the engine gives them, width, height).
typedef void (*OstPlayerRawVideoCallback)(OstPlayerEngineAdapter* adapter, char** planes,
                                          int width, int height);

class OSTREL_EXPORT OstPlayerEngineAdapter {
 public:
  // Creates the player (which loads the engine) and routes the players' messages to the
  // adapters' listeners.
  explicit OstPlayerEngineAdapter(const OstRtpPlayerParam* param);
  // Destroys the player (stopping it) when no copy shares it any more.
  ~OstPlayerEngineAdapter();
  // Both share the player of `other`.
  OstPlayerEngineAdapter(const OstPlayerEngineAdapter& other);
  OstPlayerEngineAdapter& operator=(const OstPlayerEngineAdapter& other);

  // cdrtcInit, then the engine's device list (loads the engine when no player did): its
  // result, -1 without an engine.
  static int GetAudioDev(char (*names)[256], int count);
  // Stores the name; with both channels open the engine's answer, else 0.
  int SetAudioDevice(const char* name);
  // Stores the window; while playing the engine's answer, else 0.
  int setWindow(void* window);
  // `settings`: a JSON object whose "interactive_*" members (numbers or booleans) change the
  // player's configuration. -1 when the player's Init fails, else its Start result.
  int startPlay(const char* settings);
  int stopPlay();
  // -1 without an audio channel, else the engine's answer.
  int setVolume(float volume);
  int getVolume(float& volume);
  void setPlayerEventListener(OstRtpPlayerEventListenerlistener* listener);
  void setVideoRawDataCallback(OstPlayerRawVideoCallback callback);
  // The play facade while initialised or playing, else null; statistics through it.
  ostrel::RTPDownload* getNetworkInterface();
  Player_SDK* getPlayerInternal();
  void SetUserdata(void* user_data);
  void* GetUserdata();

 private:
  ostrel::PlayerEngineAdapterInternal* internal_;
  void* user_data_ = nullptr;
};

#endif  // ENGINE_SESSIONS_SUPERLOGIC_RTP_WINDOWS_PLAYER_H_
