// The exported play class: a host drives one play session through it. It owns the session
// (RTPDownloadInternal) and forwards almost every call to it; what it adds itself is a new
// session id per Init, the process-wide device id, the play instance count and network type,
// log lines for the setters of server data, and a stop that runs once.
//
// A host keeps this order: construct; RegisterOnState first (so that the schedule's events are
// queued too), then the other callbacks; EnableSchedule(false) when it names the server itself;
// Init, which clears the server data; with scheduling off, the server data (SetDownloadIP, the
// ports, SetDownloadSDPUrl, SetDownloadToken) and SetNetworkProto; Start; statistics while it
// plays; Stop; destroy. Server data set before Init is lost. A stream id for a play without
// scheduling is set before Init: Init takes the session's identity from the schedule.
//
// Threads: every method runs on the host's thread. The registered functions are called on the
// session's threads: the state function on its event thread, the RTP and RTCP functions on its
// down thread (or its data-callback thread when the configuration asks for one).
#ifndef ENGINE_SESSIONS_OSTREL_RTP_DOWNLOAD_H_
#define ENGINE_SESSIONS_OSTREL_RTP_DOWNLOAD_H_

#include <cstdint>
#include <string>

#include "engine/ostrel_export.h"
#include "engine/sessions/download/receiver_report.h"
#include "engine/sessions/ostrel/base_sdk.h"
#include "engine/sessions/upload/network_proto.h"
#include "engine/transport/sdk/sdk_interface.h"

namespace ostrel {

class RTPDownloadInternal;
struct SessionDescription;

// Final: its destructor is not virtual (the layout hosts rely on), so nothing derives from it.
class OSTREL_EXPORT RTPDownload final : public BaseSDK {
 public:
  using StateCallback = void (*)(int state, const char* message, int length, void* user);
  using RtpCallback = void (*)(const uint8_t* packet, uint16_t length, void* user);
  using RtcpCallback = void (*)(const uint8_t* packet, uint16_t length, int payload_type,
                                void* user);
  using SdpCallback = void (*)(SessionDescription* description, void* user);
  using SdpTextCallback = void (*)(const char* sdp, void* user);

  // `config` is the host's record; it outlives this object and the host may change it through
  // GetRTPTransConfig. A non-null `device_id` becomes the process-wide device id (cut after
  // 511 characters). The third argument is not used. `enable_schedule` false plays from the
  // server data the host sets.
  RTPDownload(rtcPlayerConfig* config, const char* device_id, bool unused, bool enable_schedule);
  // Stops (unless stopped already) and destroys the session.
  ~RTPDownload();
  // A copy would share the session and destroy it twice.
  RTPDownload(const RTPDownload&) = delete;
  RTPDownload& operator=(const RTPDownload&) = delete;

  // The stream id of the session and of its schedule, so that a play without scheduling keeps
  // it through Init.
  int SetStreamId(const char* text) override;

  // A new session id, then the session's Init; its result (-1 for a bad alias).
  int Init(const char* app_id, const char* alias, const char* app_name, const char* qapi_url,
           const char* token, const char* extra);
  int RegisterOnState(StateCallback callback, void* user);
  int RegisterOnSDP(SdpCallback callback, void* user);
  int RegisterOnSDPStr(SdpTextCallback callback, void* user);
  int RegisterOnRTP(RtpCallback callback, void* user);
  int RegisterOnRTCP(RtcpCallback callback, void* user);
  // The schedule's report members become the session's report object, then the session
  // starts (or waits for the schedule's answer). The session's result.
  int Start();
  // The first call stops the session; later calls do nothing. Always 0.
  int Stop();
  int EnableSchedule(bool enable);
  // Live-API version 1 for 1, 2 for any other value.
  int selectQapiVersion(int version);
  // The play token of the schedule and of the session.
  int SetToken(const char* token);

  // Server data. Text getters return this object's copy, valid until the next call of the
  // same getter.
  int SetDownloadIP(const char* ip);
  const char* GetDownloadIP();
  int SetDownloadSDPUrl(const char* url);
  const char* GetDownloadSDPUrl();
  uint16_t SetDownloadUDPPort(uint16_t port);
  uint16_t GetDownloadUDPPort();
  uint16_t SetDownloadTCPPort(uint16_t port);
  uint16_t GetDownloadTCPPort();
  int SetDownloadToken(const char* token);
  const char* GetDownloadToken();
  // The schedule's play-list (SDP) URL.
  const char* GetPlayListUrl();

  // Before the session connects the protocol is only stored; later the live connection is
  // switched to it.
  int SetNetworkProto(NetworkProto proto);
  NetworkProto GetNetworkProto();
  // Makes a playing session reconnect, choosing its protocol afresh.
  int SetNetworkChanged();
  int SetReconnectTime(int limit);
  int SetVideoBuffer(unsigned milliseconds);
  int SetAudioBuffer(unsigned milliseconds);
  int SetReportPlayDelay(bool report);
  int SetReportIntervalMs(int64_t interval_ms);
  void DebugLost(unsigned send_percent, unsigned receive_percent);
  rtcPlayerConfig* GetRTPTransConfig();

  // Statistics.
  const ReceiverReport* GetReceiverReport();
  // The video receive rate in bit/s (kbit/s times 1000); 0 while nothing is received.
  int GetVideoBitRate();
  int GetVideoFps();
  int GetAvgKeyFrameSize();
  int GetVideoStutteringCount();
  // The audio frame duration the played SDP announces.
  unsigned GetAudioFrameSize();
  // The outside decoder's notifications; the session's result, 0 without a session.
  int ObserveVideo(unsigned type, int a, int b);
  int ObserveAudio(unsigned type, int a, int b);

  // Reports. `user` is an RTPDownload; nothing is sent for a null or stopped one.
  static void SendReportCindral(const char* json, const char* category, void* user);
  void SendTimeCost(uint64_t start_ms);
  void SendAppTimeCost(std::string t0, std::string t1, std::string t2, std::string t3,
                       std::string t4, std::string t5, std::string t6, std::string t7,
                       std::string t8, std::string t9, std::string t10, std::string t11,
                       std::string t12, std::string t13);
  // The first three texts are the host's and are not reported; `triggered` must not be null.
  void rtcSendAppEvent(const char* x, const char* y, const char* z, int event_id,
                       const char* triggered);
  void SaveWholeTimeCost(uint64_t start_ms);

  // The process-wide play network type of the reports (0 uninit, 1 wifi, 2 4G).
  static int SetNetworkType(int type);

  // The session, for the player front end and for tests.
  RTPDownloadInternal* session() const { return download_; }
  bool stopped() const { return stopped_; }

 private:
  RTPDownloadInternal* download_ = nullptr;  // owned
  // Host thread only.
  bool stopped_ = false;
  std::string download_ip_;
  std::string download_sdp_url_;
  std::string download_token_;
  std::string play_list_url_;
};

}  // namespace ostrel

#endif  // ENGINE_SESSIONS_OSTREL_RTP_DOWNLOAD_H_
