// The statistics reports of one play session: the SDP request, the begin of the connection,
// each reconnect, the counter and minute figures, the settings in force and the end of the
// play; the exception report of the session loop; and the time-cost and application reports (first packet, first frame, time cost, the host's own
// milestones and events, the outside engine's statistics) with the time-cost record they keep.
//
// The session owns one RTPDownloadReport and calls it at the moments its loop reaches; each
// Send* builds one body and hands it to OstrelSendReport. The object keeps the session's report
// object (started from the schedule's report, grown by the SDP-request, begin-connect and
// exception reports), the time-cost record and the minute base time, all guarded by one mutex:
// the down thread, the decoder threads, the log-level answer, the outside engine and the host
// report at the same time. Each report is handed over after the mutex is released, since
// OstrelSendReport may log and a log line reaches the host's callback.
#ifndef ENGINE_SESSIONS_DOWNLOAD_RTP_DOWNLOAD_REPORT_H_
#define ENGINE_SESSIONS_DOWNLOAD_RTP_DOWNLOAD_REPORT_H_

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "engine/sessions/common/rtp_session_figures.h"
#include "engine/sessions/download/play_statistics.h"
#include "engine/sessions/upload/network_proto.h"
#include "engine/sessions/upload/rtp_upload_schedule_types.h"
#include "engine/transport/sdk/sdk_interface.h"
#include "engine/transport/sdk/session_info.h"
#include "engine/transport/util/base_exception.h"
#include "engine/transport/util/time_utils.h"
#include "json/value.h"

namespace ostrel {

// The session as the reports see it at the moment of the report.
struct DownloadReportContext {
  // Session id, app id, alias and stream id.
  SessionInfo session;
  // The server record's media server address; empty until a schedule answer gave one.
  std::string player_ip;
  // The network protocol: 1 TCP, 2 UDP, any other value AUTO.
  int protocol = kNetworkProtoUdp;
  // The session's state.
  int state = 6;
};

// The SDP fetch as the SDP-request report shows it.
struct DownloadSdpFigures {
  // The fetcher's result word; nothing changes it from 0.
  int32_t result = 0;
  // The body of this fetch's answer when it was 200-299 and not empty, else empty.
  std::string http_response;
  // The SDP URL the fetcher asked.
  std::string sdp_url;
};

// One receive session of the transport, as the counter report shows it. The session reads each
// figure under the receive transport's mutex.
// The figures of one receive session of the play transport.
using DownloadReceiveSessionFigures = RtpSessionFigures;

struct DownloadCounterFigures {
  // The process-wide play network type: 0 uninit, 1 wifi, 2 4G.
  int network_type = 0;
  DownloadReceiveSessionFigures audio;  // payload type 97
  DownloadReceiveSessionFigures video;  // payload type 96
};

// The session's SDP pacing, shown by the configuration report.
struct DownloadSdpPacing {
  uint32_t fast_window_ms = 5000;
  uint32_t fast_interval_ms = 500;
  uint32_t fast_failure_count = 0;
};

// The time-cost record: milestones of one play, each written by its report.
struct DownloadTimeCost {
  // Wall time of the last SDP-request report; the first-packet report counts from it.
  TimeOfDay request_sdp_time{0, 0};
  uint64_t timestamp_requestsdp = 0;
  int32_t elapse_requestsdp = -1;
  // Wall time of the first-packet report; the first-frame report counts from it.
  TimeOfDay receive_rtp_time{0, 0};
  uint64_t timestamp_receivertp = 0;
  int32_t elapse_receivertp = -1;
  uint64_t timestamp_decodertp = 0;
  int32_t elapse_decodertp = -1;
  uint64_t whole_start = 0;
  int32_t elapse_whole = -1;
};

class RTPDownloadReport {
 public:
  // Report categories of the play side.
  static constexpr int kReqSdpCategory = 15;          // ReportCategorySDKDownloadRTPReqSDP
  static constexpr int kConnectPlayerCategory = 16;   // ...ConnectPlayer
  static constexpr int kReconnectCategory = 17;       // ...ReConnect
  static constexpr int kCindralCategory = 20;         // the outside engine's, named by the caller
  static constexpr int kCounterCategory = 21;         // ...Counter
  static constexpr int kStopCategory = 22;            // ...Stop
  static constexpr int kExceptionCategory = 23;       // ...Exception
  static constexpr int kFirstPacketCategory = 24;     // ...ReceiveRTPSuccess
  static constexpr int kFirstFrameCategory = 25;      // ...DecodeRTPSuccess
  static constexpr int kTimeCostCategory = 26;        // ...TimeCost
  static constexpr int kAppTimeCostCategory = 27;     // ReportCategoryAPPDownloadRTPTimeCost
  static constexpr int kAppEventCategory = 28;        // ReportCategoryAPPDownloadRTPEvent
  static constexpr int kMinuteCategory = 32;          // ...Minute
  static constexpr int kConfigCategory = 33;          // ...Config

  // More than this many seconds between the minute base and a counter report bring a minute
  // report.
  static constexpr int64_t kMinuteReportSpacingSeconds = 60;
  // The outside engine's event text is cut to this many characters.
  static constexpr size_t kMaxCindralEventLength = 511;

  // A null clock means GetTimeOfDay. Every wall time of the reports, the minute trigger's
  // seconds among them, is read from it.
  explicit RTPDownloadReport(WallClock wall_clock = nullptr);
  RTPDownloadReport(const RTPDownloadReport&) = delete;
  RTPDownloadReport& operator=(const RTPDownloadReport&) = delete;

  // The session's report object: the facade's Start replaces it with the schedule's report;
  // every other change comes from the reports below.
  void SetReportObject(const Json::Value& report);
  Json::Value GetReportObject() const;
  DownloadTimeCost GetTimeCost() const;
  // Wall-clock whole seconds of the last minute base; 0 before the first counter report.
  int64_t minute_base_seconds() const;

  // ---- Session and statistics reports ----

  // After every SDP fetch; `request_time` is when the fetch began. Category 15 (and "get_sdp"
  // kept in the report object), or 23 with "error_msg" and "state" when `error` is given.
  // Records the SDP-request milestones either way.
  void SendReqSDPReport(const DownloadReportContext& context, const DownloadSdpFigures& sdp,
                        TimeOfDay request_time, const BaseException* error);
  // When connected (no error: category 16, "connect_player" kept) or when checking failed
  // (category 23 with the error).
  void SendPlayerBeginConnectReport(const DownloadReportContext& context, uint16_t tcp_port,
                                    uint16_t udp_port, const BaseException* error);
  // Category 17 at each reconnect; `context.protocol` is the one chosen for it. `no_data` is
  // the session's no-data flag, `reconnect_count` its reconnect attempts with this one.
  void SendReconnectReport(const DownloadReportContext& context, int no_data,
                           int reconnect_count);
  // Category 22 at the end of the session loop. `start_ms` is the session clock at Start,
  // `now_ms` the same clock now. `figures` holds the stutter totals since the last stop report;
  // the caller resets them in the same step as it takes them.
  void SendStopEventReport(const DownloadReportContext& context, int64_t start_ms,
                           int64_t now_ms, const PlayFigures& figures,
                           const BaseException* error);
  // Category 21, once per counter interval. Then, when more than a minute has passed since the
  // minute base, calls `take_minute_figures` (which copies and empties the minute figures),
  // sends the minute report with them and moves the base. The first call only sets the base.
  void SendCounterReport(const DownloadReportContext& context, const PlayFigures& figures,
                         const DownloadCounterFigures& counter,
                         const std::function<PlayFigures()>& take_minute_figures);
  // Category 32 with the minute figures (already taken and emptied by the caller). The minute
  // base is not moved: the end of the loop calls it directly.
  void SendMinuteReport(const DownloadReportContext& context, const PlayFigures& minute);
  // Category 33 with the settings of `config` now (read field by field, another thread may be
  // applying a log-level answer) and the SDP pacing.
  void SendConfigReport(const DownloadReportContext& context, const rtcPlayerConfig& config,
                        const DownloadSdpPacing& pacing, bool from_log_control);
  // Category 23 for an exception caught by the session loop: "transprotocol", "stauts",
  // "location" and "error_msg" are written into the report object, which is sent with it.
  void SendLoopExceptionReport(const DownloadReportContext& context, const BaseException& error);

  // ---- Time-cost and application reports ----

  // Category 24 at the first packet of the session's life; counts from the last SDP-request
  // report and records the first-packet milestones.
  void SendFirstPacketReport(const DownloadReportContext& context);
  // Category 25 at the first shown video frame; counts from the first-packet report.
  void SendFirstFrameReport(const DownloadReportContext& context);
  // Stores the whole start (ms since 1970) and the time from it to now.
  void SaveWholeTimeCost(uint64_t start_ms);
  // Category 26: every milestone, the play-list request's among them while it has completed.
  void SendTimeCost(const DownloadReportContext& context, uint64_t start_ms,
                    const RequestTiming& play_list_timing);
  // Category 27 with the host's milestones t[3] ... t[13] (t[0] ... t[2] are not reported).
  void SendAppTimeCost(const DownloadReportContext& context,
                       const std::array<std::string, 14>& t);
  // Category 28: 1 "EnterBackGround", 2 "EnterForeGround", 3 "ScreenLocked", 4
  // "ScreenUnLocked"; any other id sends "eventId_triggered" alone.
  void SendAppEvent(const DownloadReportContext& context, int event_id,
                    const std::string& triggered);
  // Category 20 with the outside engine's JSON text as "cindral", named
  // "ReportCategorySDKDownloadRTPCindral_" + `name`. Nothing is sent in states 1, 4, 6, 7 and
  // 15, for an empty text, or when the text yields no value.
  void SendReportCindral(const DownloadReportContext& context, const std::string& name,
                         const std::string& json);

 private:
  TimeOfDay Now() const;

  const WallClock wall_clock_;

  mutable std::mutex mutex_;
  Json::Value report_;           // guarded by mutex_
  DownloadTimeCost time_cost_;   // guarded by mutex_
  int64_t minute_base_seconds_ = 0;  // guarded by mutex_
};


}  // namespace ostrel

#endif  // ENGINE_SESSIONS_DOWNLOAD_RTP_DOWNLOAD_REPORT_H_
