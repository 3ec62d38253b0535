// The exported publish front end: built from one OstRtpLiveParam, it takes the host's encoded
// frames, cuts them into RTP packets, sends them through a publish session, paces the video
// through the outside engine's frame-rate controller and hands the session's events to the
// host's listener.
//
// A host keeps this order: construct; setLiveEventListener (constructing the session clears the
// process-wide event callback); setVideoParam; startLive; onFrame for every encoded frame,
// asking dropVideo before each video frame and skipping the frame when it answers true;
// stopLive; destroy. A stopped adapter cannot be started again.
#ifndef ENGINE_SESSIONS_SUPERLOGIC_RTP_WINDOWS_SENDER_H_
#define ENGINE_SESSIONS_SUPERLOGIC_RTP_WINDOWS_SENDER_H_

#include <cstdint>

#include "engine/ostrel_export.h"

namespace ostrel {
class LiveEngineAdapterInternal;
class RTPUpload;
}  // namespace ostrel

// Filled by the host; the adapter keeps a copy. Texts are zero-terminated within their arrays.
struct OstRtpLiveParam {
  char app_id[32];
  char token[64];   // the upload token
  char alias[64];   // letters, digits and '_' only
  char qapi_url[512];  // the live-API host; the deployment's when empty
  char device_id[512];
  int bitrate;       // video bit/s: the controller's first target and the session's expectation
  int qapi_version;  // 1 selects live-API 1.0, any other value 2.0
};

struct OstRtpAVFrame {
  int frame_type;  // 1 video (one H.264 access unit, Annex B), 0 audio (one AAC frame)
  uint32_t timestamp_ms;  // capture time
  const uint8_t* data;
  int size;
  uint8_t is_key;  // video: 1 for a key frame; audio frames carry 1
};

class OstLiveEngineAdapter;

// (the adapter, event code 100-104, event text or null), on the session's event thread.
typedef void (*OstLiveEventListener)(OstLiveEngineAdapter* adapter, unsigned code,
                                     const char* text);

class OSTREL_EXPORT OstLiveEngineAdapter {
 public:
  explicit OstLiveEngineAdapter(const OstRtpLiveParam* param);
  ~OstLiveEngineAdapter();
  OstLiveEngineAdapter(const OstLiveEngineAdapter&) = delete;
  OstLiveEngineAdapter& operator=(const OstLiveEngineAdapter&) = delete;

  void enableInteractive(bool on);
  // No video is sent while either is 0.
  int setVideoParam(int width, int height);
  // The second value is the audio constant duration the SDP announces; the first is not used.
  int setAudioParam(unsigned unused, unsigned value);
  // Draws the SSRCs and starts the session: -1 once stopped or for a bad alias, else the
  // session's Init result.
  int startLive();
  int stopLive();
  // -1 for a missing frame or data; 0 when nothing was sent (unknown geometry, a refused
  // frame, an unknown type); else the result of the session's last SendRTP.
  int onFrame(const OstRtpAVFrame* frame);
  // Whether the host should skip its next video frame.
  bool dropVideo();
  int setLiveEventListener(OstLiveEventListener listener);
  // The publish facade; the host reads its statistics through it.
  ostrel::RTPUpload* getNetworkInterface();
  void SetUserdata(void* user_data);
  void* GetUserdata();

 private:
  ostrel::LiveEngineAdapterInternal* internal_;
  void* user_data_ = nullptr;
};

#endif  // ENGINE_SESSIONS_SUPERLOGIC_RTP_WINDOWS_SENDER_H_
