// Asks the live-API service what a play session plays: the media server's host and ports, the
// play token that server expects in the play request, the URL of the stream's SDP and the
// stream id ("Play?Action=Schedule", live-API version 2.0). Each request runs on a thread of its
// own; the answer, its report, the state callback and `done` run on the thread of the request
// that received the answer, and every result is written before `done`.
//
// With scheduling off the schedule asks nothing: Start hands the server information the host
// set in advance straight back through `done`, on the caller's thread.
#ifndef ENGINE_SESSIONS_DOWNLOAD_RTP_DOWNLOAD_SCHEDULE_H_
#define ENGINE_SESSIONS_DOWNLOAD_RTP_DOWNLOAD_SCHEDULE_H_

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/sessions/download/download_schedule.h"
#include "engine/sessions/download/rtp_download_schedule_types.h"
#include "engine/sessions/upload/rtp_upload_schedule_types.h"
#include "engine/transport/sdk/base_schedule.h"
#include "engine/transport/sdk/session_info.h"
#include "engine/transport/util/time_utils.h"

namespace ostrel {

class AsyncHttpRequest;

// The live-API schedule behind the session's DownloadSchedule (MakeDownloadSchedule).
class RTPDownloadSchedule : public BaseSchedule, public DownloadSchedule {
 public:
  using DoneCallback = DownloadSchedule::DoneCallback;
  // The local calendar time now, for the request's Timestamp.
  using LocalTimeSource = std::function<std::tm()>;

  enum ScheduleState {
    kConstructed = 2,
    // After Init, and after an answer that failed.
    kInitialised = 3,
    kRequestSent = 4,
    // After a good answer, and after a Start with scheduling off.
    kAnswered = 5,
  };

  // ReportCategorySDKDownloadRTPPlayList.
  static constexpr int kPlayListCategory = 18;
  // Error texts are cut to this many characters.
  static constexpr size_t kMaxErrorTextLength = 1023;
  // The stream id text of the report of a failed answer.
  static constexpr char kStreamIdFailed[] = "get_streamid_failed";

  explicit RTPDownloadSchedule(bool enable_schedule);
  // Clocks a test gives; a null one means the system's.
  RTPDownloadSchedule(bool enable_schedule, WallClock wall_clock, LocalTimeSource local_time);
  // Stops the running request and waits for its thread. Must not run on a request thread of
  // this schedule (from inside `done`).
  ~RTPDownloadSchedule() override;

  int SetHost(const char* host) override { return BaseSchedule::SetHost(host); }
  void SetAppId(const std::string& app_id) override;

  // Stores the identity (app id, alias) and the request's texts; state kInitialised. Also
  // allows requests again after StopRequest. Returns 0 (the sockets need no set-up here).
  int Init(const std::string& app_id, const std::string& alias, const std::string& app_name,
           const std::string& play_token, const std::string& extra) override;

  // Stores `done` and, with scheduling on, sends one request whose connect and total time-out
  // are `timeout_ms` when that is above 0 (else the request's 6 s defaults). A request still
  // running is cancelled: its completion is dropped unless it has begun. With scheduling off
  // the preset result is logged, the state becomes kAnswered and `done` runs before Start
  // returns. Returns 0. May be called again from inside `done` (the session's retry does).
  //
  // Live-API version 1.0 has no play request. Rather than send nothing and leave the session
  // waiting for a `done` that never comes, a version-1 Start ends at once, on the caller's
  // thread, as a failed answer whose status is kScheduleStatusUnsupportedVersion, so that the
  // session gives up (-301) instead of hanging or asking again.
  int Start(DoneCallback done, int timeout_ms) override;

  // The session's Stop: cancels the running request and waits for its thread (except for a
  // request whose completion is the caller itself). No `done` follows, and Start sends nothing
  // more until the next Init.
  void StopRequest() override;

  // The state callback is called only after a good answer: (1, SDP URL, its length, user).
  void SetStateCallback(SessionStateCallback callback, void* user) override;

  // Category 18 for one answer: the report object is refilled (FillReportBase with
  // `stream_id`) and gets "get_play_list"; the play-list timing is recorded.
  virtual void SendGetPlayListReport(const std::string& stream_id, TimeOfDay start,
                                     const std::string& error);

  // The outcome of the last answer (or the preset values with scheduling off).
  ServerInfo result() const override;
  // The session's Init resets it, and the host presets it while scheduling is off.
  void set_result(const ServerInfo& result) override;
  void set_sdp_url(const std::string& sdp_url) override;
  // The play token sent as Token.
  void set_token(const std::string& play_token) override;
  // The identity, with the stream id of the last answer.
  SessionInfo session_info() const override;
  // The schedule's report object (the identity members and "get_play_list").
  void GetReport(Json::Value* out) override;

  bool scheduling_enabled() const override { return enable_getplaylist_.load(); }
  void set_scheduling_enabled(bool enabled) override { enable_getplaylist_.store(enabled); }
  // 1 selects version 1.0, anything else 2.0.
  void set_qapi_version(int version) override { qapi_version_.store(version == 1 ? 1 : 2); }
  int qapi_version() const { return qapi_version_.load(); }
  int schedule_state() const { return schedule_state_.load(); }

  // When the last play-list request completed and how long it took; read by the time-cost
  // reports on other threads.
  RequestTiming play_list_timing() const;
  std::string app_name() const;
  std::string extra() const;

 private:
  void RequestPlayInfo(int timeout_ms);
  // Builds the request URL; every value is percent-encoded.
  std::string PlayInfoUrl() const;
  void OnPlayInfoResponse(int http_status, const char* body, int length);
  void OnGoodAnswer(const ServerInfo& answer, const std::string& stream_id);
  void OnFailedAnswer(int http_status, const std::string& body, bool read_error);
  // A failed schedule leaves no server, the failure token and stream id 0. Called with
  // state_mutex_ held.
  void ClearResultForFailure();
  void FailUnsupportedVersion();
  void CallDone();
  // Cancels and collects every request that may be released now; the caller destroys them
  // after letting go of request_mutex_.
  std::vector<std::unique_ptr<AsyncHttpRequest>> TakeReleasableRequests();
  TimeOfDay Now() const;
  std::string Timestamp() const;

  const WallClock wall_clock_;
  const LocalTimeSource local_time_;

  std::atomic<bool> enable_getplaylist_;
  std::atomic<int> schedule_state_{kConstructed};
  std::atomic<int> qapi_version_{2};

  // The texts and results the host, the session and the request threads share.
  mutable std::mutex state_mutex_;
  std::string app_name_;      // guarded by state_mutex_
  std::string extra_;         // guarded by state_mutex_
  std::string play_token_;    // guarded by state_mutex_
  ServerInfo result_;         // guarded by state_mutex_
  RequestTiming play_list_timing_;  // guarded by state_mutex_
  DoneCallback done_;         // guarded by state_mutex_
  TimeOfDay start_time_{0, 0};  // guarded by state_mutex_
  std::string response_;      // guarded by state_mutex_; the last answer's text

  // Taken to replace or stop the request; a request's completion takes it only to check that
  // it is still the current one, never while the completion runs.
  std::mutex request_mutex_;
  std::unique_ptr<AsyncHttpRequest> request_;  // guarded by request_mutex_
  // Requests replaced while their own completion ran (a retry from inside `done`): they are
  // released once that completion has returned.
  std::vector<std::unique_ptr<AsyncHttpRequest>> retired_;  // guarded by request_mutex_
  uint64_t generation_ = 0;    // guarded by request_mutex_
  bool requests_stopped_ = false;  // guarded by request_mutex_
};

}  // namespace ostrel

#endif  // ENGINE_SESSIONS_DOWNLOAD_RTP_DOWNLOAD_SCHEDULE_H_
