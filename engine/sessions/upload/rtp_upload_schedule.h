// Asks the live-API service where a publish session sends its stream: the media server's host
// and ports, the upload token that server expects, the SDP upload URL and the new stream's id.
// Live-API version 1.0 asks in two steps ("v1/get_upload_url", then a GET of the upload-address
// URL its answer gives), version 2.0 once ("Upload?Action=Schedule"). Each request runs on a
// thread of its own; answers, reports and the one `done` call of a Start run on the thread of
// the request that received the answer, and the results are written before `done`.
#ifndef ENGINE_SESSIONS_UPLOAD_RTP_UPLOAD_SCHEDULE_H_
#define ENGINE_SESSIONS_UPLOAD_RTP_UPLOAD_SCHEDULE_H_

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "engine/sessions/upload/rtp_upload_schedule_types.h"
#include "engine/transport/network/async_http_request.h"
#include "engine/transport/sdk/base_schedule.h"
#include "engine/transport/util/time_utils.h"

namespace ostrel {

class RTPUploadSchedule : public BaseSchedule {
 public:
  using DoneCallback = std::function<void()>;
  // The local calendar time now, for the version 2.0 Timestamp.
  using LocalTimeSource = std::function<std::tm()>;

  enum ScheduleState {
    kScheduleFailed = 1,            // version 1.0 failed
    kUploadUrlRequestSent = 4,      // version 1.0 step 1
    kUploadAddressRequestSent = 5,  // version 1.0 step 2, and its successful end
    kQapi2RequestSent = 6,          // version 2.0, whatever the answer
  };

  // The texts an answer carries at most where the schedule formats them.
  static constexpr size_t kMaxErrorTextLength = 1023;

  RTPUploadSchedule();
  // Clocks a test gives; a null one means the system's.
  RTPUploadSchedule(WallClock wall_clock, LocalTimeSource local_time);
  // Stops both requests (each joins its thread) before anything else goes.
  ~RTPUploadSchedule() override;

  // Stores the identity and `done`, then sends the first request of the version; any other
  // version sends nothing. Returns 0. One Start per schedule: the requests are single-use, so a
  // second Start sends nothing and its `done` never comes.
  int Start(const std::string& app_id, const std::string& alias, const std::string& upload_token,
            const std::string& extra, DoneCallback done);

  // Asks again, as Start did and with its identity and `done`, once the run before has ended
  // (its `done` has come): fresh requests from the first step on. The result is the session's
  // to clear. -1 before Start, after StopRequests, or while a request still runs; else 0.
  int Restart();

  // Cancels both requests, first before second, so that a first answer being handled cannot
  // start the second one afterwards; no `done` follows, and no Restart sends anything.
  void StopRequests();

  // Bounds each request started from now on (connect and total) to `milliseconds`, when that
  // is above 0 and below the HTTP client's own time-out.
  void set_request_timeout_ms(int64_t milliseconds) { request_timeout_ms_.store(milliseconds); }
  // The HTTP status of the answer that ended the last run, 0 when none came (no connection,
  // the time-out).
  int last_status() const { return last_status_.load(); }

  // 1 (version 1.0) or 2 (version 2.0, the default).
  void set_qapi_version(int version) { qapi_version_.store(version); }
  int qapi_version() const { return qapi_version_.load(); }
  int schedule_state() const { return schedule_state_.load(); }

  // Read by the session after `done`; the session's Init writes an empty result first.
  const UploadServerInfo& result() const { return result_; }
  UploadServerInfo* mutable_result() { return &result_; }
  const RequestTiming& upload_url_timing() const { return upload_url_timing_; }
  const RequestTiming& upload_address_timing() const { return upload_address_timing_; }
  const RequestTiming& qapi2_timing() const { return qapi2_timing_; }
  // The upload-address URL as requested (the answer's URL, "&" and the extra text).
  const std::string& upload_address_url() const { return upload_address_url_; }

  // The reports (category 6 for the upload address and version 2.0, 5 for the upload URL).
  // `start` is the request's start time; the request's timing is recorded here too.
  virtual void SendGetLusReport(TimeOfDay start);
  virtual void SendGetUploadUrlReport(const std::string& stream_id, TimeOfDay start);
  virtual void SendUploadQapi2Report(const std::string& stream_id, TimeOfDay start,
                                     const std::string& error);

 private:
  // The first request of the version set (none for an unknown version).
  void SendFirstRequest();
  void GetUploadUrl();
  void OnGetUploadUrlResponse(int http_status, const char* body, int length);
  void GetLus();
  void OnLusResponse(int http_status, const char* body, int length);
  void GetUploadInfoQapi2_0();
  void OnUploadInfoResponse(int http_status, const char* body, int length);

  // Ends the schedule with version 1.0's failure state.
  void FailQapi1();
  // Ends the schedule on a version 2.0 answer that names no server: logs `error` (cut to
  // kMaxErrorTextLength), reports it with the failed stream id, and calls done; the result
  // stays as it was.
  void FailQapi2Answer(std::string error);
  void CallDone();
  // Elapse from `start` to now; records it and now into `timing`.
  int32_t MeasureElapse(TimeOfDay start, RequestTiming* timing);
  std::string QapiVersionText() const;
  std::string Qapi2Timestamp() const;
  TimeOfDay Now() const;
  void PrepareRequest(AsyncHttpRequest* request);

  const WallClock wall_clock_;
  const LocalTimeSource local_time_;

  // Written by Start before the first request, then by the request threads in turn, and read
  // by the session after `done`: each step is ordered after the one before by the request
  // thread's start and join.
  UploadServerInfo result_;
  RequestTiming upload_url_timing_;
  RequestTiming upload_address_timing_;
  RequestTiming qapi2_timing_;
  std::atomic<int> schedule_state_{0};
  std::string upload_token_;
  std::string upload_address_url_;
  std::string extra_;
  DoneCallback done_;
  TimeOfDay first_start_{0, 0};
  TimeOfDay second_start_{0, 0};
  // The URLs as sent and the answer texts received, for the reports.
  std::string first_url_;
  std::string second_url_;
  std::string first_response_;
  std::string second_response_;
  std::atomic<bool> started_{false};
  // From a Start or Restart until its `done`.
  std::atomic<bool> running_{false};
  std::atomic<int> qapi_version_{2};
  std::atomic<int64_t> request_timeout_ms_{0};
  std::atomic<int> last_status_{0};

  // Guards the replacement of the requests by Restart against StopRequests.
  std::mutex request_mutex_;
  bool stopped_ = false;  // guarded by request_mutex_
  // Last members: destroyed first, so no request thread outlives what it touches.
  std::unique_ptr<AsyncHttpRequest> first_request_;
  std::unique_ptr<AsyncHttpRequest> second_request_;
};

}  // namespace ostrel

#endif  // ENGINE_SESSIONS_UPLOAD_RTP_UPLOAD_SCHEDULE_H_
