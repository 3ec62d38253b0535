// The statistics reports of one publish session: how the SDP upload went, when the connection
// to the media server began, each reconnect, the send figures at a fixed interval, the first
// packet back from the server, the time from Init to the first accepted upload, the settings in
// force, the end, and the exception and time-out reports of the session loop.
//
// The session owns one RTPUploadReport and calls it at the moments its connection cycle
// reaches; each Send* builds one body and hands it to OstrelSendReport. The object keeps the
// session's report object (started from the schedule's report, grown by the SDP, begin-connect,
// exception and time-out reports) and the publish milestones, all guarded by one mutex, since
// the SDP upload's completion, the log-level answer and the upload thread report at the same
// time. The report is handed over after the mutex is released: OstrelSendReport may log, and a
// log line reaches the host's callback.
#ifndef ENGINE_SESSIONS_UPLOAD_RTP_UPLOAD_REPORT_H_
#define ENGINE_SESSIONS_UPLOAD_RTP_UPLOAD_REPORT_H_

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "engine/sessions/common/rtp_session_figures.h"
#include "engine/sessions/upload/rtp_upload_schedule_types.h"
#include "engine/transport/sdk/sdk_interface.h"
#include "engine/transport/sdk/session_info.h"
#include "engine/transport/util/base_exception.h"
#include "engine/transport/util/time_utils.h"
#include "json/value.h"

namespace ostrel {

// The session as the reports see it at the moment of the report.
struct UploadReportContext {
  // Session id, app id, alias and stream id.
  SessionInfo session;
  // The server info's media server host; empty until the schedule answered.
  std::string uploader_ip;
  // The network protocol: 1 TCP, 2 UDP, any other value AUTO.
  int protocol = 2;
  // The session's state.
  int state = 1;
};

// One send session of the transport, as the counter report shows it. The session reads each
// figure under the send transport's mutex.
// A send session shows, besides what every RTP session shows, its round trip and what the
// server said it receives.
struct UploadSendSessionFigures : RtpSessionFigures {
  uint32_t rtt_ms = 0;
  // The bitrate of the last REMB received.
  uint32_t server_effect_bitrate = 0;
};

struct UploadCounterFigures {
  // From connecting start to the first accepted request; -1 before.
  int32_t connected_time_ms = -1;
  // The bitrate of the last video estimate; 0 before.
  int32_t estimate_bitrate = 0;
  // The process-wide publish network type: 0 uninit, 1 wifi, 2 4G.
  int network_type = 0;
  UploadSendSessionFigures audio;  // payload type 97
  UploadSendSessionFigures video;  // payload type 96
};

struct UploadConfigFigures {
  // The session's live record; each field is read once, as a single access (another thread may
  // be applying a log-level answer to it). Not null.
  const rtcUploadConfig* config = nullptr;
  int32_t connect_timeout_seconds = 10;
  int32_t reconnect_timeout_seconds = 30;
  uint32_t expected_bitrate = 1000000;
};

struct UploadSdpFigures {
  // The SDP uploader's result code; the upload's completion clears it before reporting.
  int32_t result = 0;
  // The SDP uploader's answer text; nothing fills it.
  std::string http_response;
  // Bytes of the SDP text the uploader holds.
  uint32_t sdp_len = 0;
};

// Milestones the reports record, for the time-cost report and for the session to read.
struct UploadReportMilestones {
  // Wall time of the last SDP report; the first-packet report counts from it.
  TimeOfDay sdp_report_time{0, 0};
  uint64_t sdp_report_absolute_ms = 0;
  int32_t sdp_report_elapse_ms = -1;
  uint64_t first_packet_absolute_ms = 0;
  int32_t first_packet_elapse_ms = -1;
};

class RTPUploadReport {
 public:
  // Report categories of the publish side.
  static constexpr int kSdpCategory = 2;           // ReportCategorySDKUploadRTPSDP
  static constexpr int kBeginConnectCategory = 3;  // ReportCategorySDKUploadRTPBeginConnect
  static constexpr int kReconnectCategory = 4;     // ReportCategorySDKUploadRTPReConnect
  static constexpr int kCounterCategory = 7;       // ReportCategorySDKUploadRTPCounter
  static constexpr int kStopCategory = 9;          // ReportCategorySDKUploadRTPStop
  static constexpr int kExceptionCategory = 10;    // ReportCategorySDKUploadRTPException
  static constexpr int kFirstPacketCategory = 11;  // ReportCategorySDKUploadRTPSendRTPSuccess
  static constexpr int kTimeCostCategory = 12;     // ReportCategorySDKUploadRTPTimeCost
  static constexpr int kConfigCategory = 13;       // ReportCategorySDKUploadRTPConfig

  // A null clock means GetTimeOfDay.
  explicit RTPUploadReport(WallClock wall_clock = nullptr);
  RTPUploadReport(const RTPUploadReport&) = delete;
  RTPUploadReport& operator=(const RTPUploadReport&) = delete;

  // The session's report object. The session replaces it with the schedule's report when the
  // schedule answers; every other change comes from the reports below.
  void SetReportObject(const Json::Value& report);
  Json::Value GetReportObject() const;
  UploadReportMilestones GetMilestones() const;

  // Category 2, after an SDP upload answered 200-299. `sdp_send_time` is when the upload
  // started. Records the SDP milestones and keeps "put_sdp" in the report object.
  void SendSDPReport(const UploadReportContext& context, const UploadSdpFigures& sdp,
                     TimeOfDay sdp_send_time);
  // Category 3 after a successful channel setup (keeps "connect_uploader" in the report
  // object), or category 10 with "state" and the error after a failed one.
  void SendReceiverBeginConnectReport(const UploadReportContext& context, uint16_t rtp_tcp_port,
                                      uint16_t rtp_udp_port, const BaseException* error);
  // Category 9, when the session loop ends. `sdp_start_ms` is the clock time of the SDP
  // generation (none when no SDP was generated: the duration is then 0), `now_ms` the same
  // clock now.
  void SendStopEventReport(const UploadReportContext& context,
                           std::optional<int64_t> sdp_start_ms, int64_t now_ms,
                           const BaseException* error);
  // Category 7, once per counter interval while living.
  void SendCounterReport(const UploadReportContext& context,
                         const UploadCounterFigures& figures);
  // Category 11, at the first packet the server sent in the session's life; counts from the
  // last SDP report's time and records the first-packet milestones.
  void SendFirstPacketReport(const UploadReportContext& context);
  // Category 12, at the first accepted upload request. `init_wall_ms` and `sdp_wall_ms` are
  // the wall times (ms since 1970) of Init and of the SDP generation; the two timings are the
  // schedule's upload-URL and upload-address timings.
  void SendTimeCostReport(const UploadReportContext& context, int64_t init_wall_ms,
                          int64_t sdp_wall_ms, const RequestTiming& upload_url_timing,
                          const RequestTiming& upload_address_timing);
  // Category 13, after the SDP is generated (false) and after each applied log-level answer
  // (true).
  void SendConfigReport(const UploadReportContext& context, const UploadConfigFigures& figures,
                        bool from_log_control);
  // Category 4, at each reconnect after the protocol choice (`context.protocol` is the chosen
  // one). `network_changed` is the session's network-changed flag.
  void SendReconnectReport(const UploadReportContext& context, int network_changed);
  // Category 10 for an exception caught by the session loop: "transprotocol" and "location"
  // "upload loop" are written into the report object, which is sent with the error.
  void SendLoopExceptionReport(const UploadReportContext& context, const BaseException& error);
  // Category 10 for a connect or reconnect time-out: "location" = `text` is written into the
  // report object, which is sent.
  void SendTimeoutReport(const std::string& text);

 private:
  TimeOfDay Now() const;

  const WallClock wall_clock_;

  mutable std::mutex mutex_;
  Json::Value report_;                // guarded by mutex_
  UploadReportMilestones milestones_;  // guarded by mutex_
};

// "TCP" for 1, "UDP" for 2, "AUTO" for any other protocol value.
const char* UploadTransProtocolText(int protocol);
// "uninit" for 0, "wifi" for 1, "4G" for 2, "unkown" for any other network type.
const char* UploadNetworkTypeText(int network_type);

}  // namespace ostrel

#endif  // ENGINE_SESSIONS_UPLOAD_RTP_UPLOAD_REPORT_H_
