// The exported publish class: a host drives one publish session through it. It owns the
// session (RTPUploadInternal) and forwards almost every call to it; what it adds itself is a
// new session id per Init, the process-wide device id, the publish instance count and log lines
// for the setters of server data.
//
// A host keeps this order: construct; RegisterOnStateCallback (constructing a session clears
// the process-wide callback); SetQapiUrl when a live-API URL is to be used; Init;
// SetSessionDescription with the audio and video SSRCs; SendRTP for every packet; Stop; destroy.
#ifndef ENGINE_SESSIONS_OSTREL_RTP_UPLOAD_H_
#define ENGINE_SESSIONS_OSTREL_RTP_UPLOAD_H_

#include <cstdint>
#include <string>

#include "engine/ostrel_export.h"
#include "engine/sessions/ostrel/base_sdk.h"
#include "engine/sessions/upload/network_proto.h"
#include "engine/sessions/upload/sender_report.h"
#include "engine/sessions/upload/upload_process_values.h"
#include "engine/transport/sdk/sdk_interface.h"

namespace ostrel {

class RTPUploadInternal;

// Final: its destructor is not virtual (the layout hosts rely on), so nothing derives from it.
class OSTREL_EXPORT RTPUpload final : public BaseSDK {
 public:
  // A non-null `device_id` becomes the process-wide device id (cut after 511 characters).
  // `qapi_version` 1 selects live-API 1.0, any other value 2.0. The last argument is not used.
  RTPUpload(const char* device_id, int qapi_version, bool unused);
  // Stops and destroys the session.
  ~RTPUpload();
  // A copy would share the session and destroy it twice.
  RTPUpload(const RTPUpload&) = delete;
  RTPUpload& operator=(const RTPUpload&) = delete;

  // A new session id, then the session's Init; its result (-1 for a bad alias).
  int Init(const char* app_id, const char* alias, const char* upload_token, const char* extra);
  // The process-wide publish event callback; the last registration wins.
  int RegisterOnStateCallback(UploadStateCallback callback);
  int SetSessionDescription(unsigned audio_ssrc, unsigned video_ssrc);
  // 0 for a null packet, else the session's SendRTP result. The session may write into the
  // packet (the wall-clock stamp).
  int SendRTP(uint8_t* packet, uint16_t length);
  int Stop();
  // The session's state number (low 16 bits).
  int GetState();

  // Server data, normally from the schedule's answer. Text getters return this object's copy,
  // valid until the next call of the same getter.
  int SetReceiverIP(const char* ip);
  const char* GetReceiverIP();
  int SetReceiverSDPUrl(const char* url);
  const char* GetReceiverSDPUrl();
  uint16_t SetReceiverUDPPort(uint16_t port);
  uint16_t GetReceiverUDPPort();
  uint16_t SetReceiverTCPPort(uint16_t port);
  uint16_t GetReceiverTCPPort();
  uint16_t SetReceiverHTTPPort(uint16_t port);
  uint16_t GetReceiverHTTPPort();
  int SetUploadToken(const char* token);
  const char* GetUploadToken();

  // The protocol of the next connection.
  int SetNetworkProto(NetworkProto proto);
  // Returns `value`.
  int SetInitNetworkChange(int value);
  // Makes the session reconnect.
  int SetNetworkChanged();
  int SetOnTimeOutSecond(int connect_seconds, int reconnect_seconds);
  int SetReportIntervalMs(int64_t interval_ms);
  void SetVideoExpectBitrate(unsigned bitrate);
  void GetVideoEstimate(unsigned* bitrate, uint8_t* fraction_lost, int64_t* rtt_ms);
  const SenderReport* GetSenderReport();
  rtcUploadConfig* GetRTPTransConfig();
  // The second value is the audio constant duration of the SDP; the first is not used.
  void SetAudioParam(unsigned unused, unsigned value);
  void SetFecParams(int count, int interleave);
  void SetNackParams(int list_size, int packet_age);
  void SetKeyframeRedundancy(int copies);
  void EnableInteractive(bool on);
  void EnableDropVideo(bool on);
  void DebugLost(unsigned send_percent, unsigned receive_percent);

  // The process-wide HTTP proxy of every request created from now on; a null host means none.
  static void SetHttpProxy(const char* host, uint16_t port);
  // The process-wide publish network type of the reports (0 uninit, 1 wifi, 2 4G).
  static int setNetworkType(int type);

  // The session, for the publish adapter and for tests.
  RTPUploadInternal* session() const { return upload_; }

 private:
  RTPUploadInternal* upload_ = nullptr;  // owned
  std::string receiver_ip_;
  std::string receiver_sdp_url_;
  std::string upload_token_;
};

}  // namespace ostrel

#endif  // ENGINE_SESSIONS_OSTREL_RTP_UPLOAD_H_
