/*
 * Runs the upload schedule as a chain of HTTP requests in which each answer handler checks its
 * answer and then either ends the run or goes one step on. Start and Restart enter the chain
 * through SendFirstRequest, and a run that has sent a request ends in CallDone, which clears
 * running_ before it calls `done`. A handler reads the answer into locals and writes result_ only
 * once the whole answer holds, so a failed run leaves the earlier result in place. What goes to
 * logs and reports passes through the token-blanking helpers first. The steps share the URLs,
 * answer texts and start times, which the report methods read afterwards.
 */
#include "engine/sessions/upload/rtp_upload_schedule.h"

#include <optional>
#include <string>
#include <utility>

#include "engine/sessions/common/http_answer.h"
#include "engine/sessions/common/local_time_now.h"
#include "engine/sessions/upload/rtp_upload_schedule_answer.h"
#include "engine/transport/log/log.h"
#include "engine/transport/log/log_internal.h"
#include "engine/transport/log/report.h"
#include "engine/transport/network/curl_setup.h"
#include "engine/transport/util/url_utils.h"
#include "json/value.h"

namespace ostrel {

namespace {

constexpr int kGetUploadUrlCategory = 5;  // ReportCategorySDKUploadRTPGetUploadUrl
constexpr int kScheduleCategory = 6;      // ReportCategorySDKUploadRTPSchedule
// Takes the stream id's place in the report of a request that brought no usable answer.
constexpr char kStreamIdFailed[] = "get_streamid_failed";
constexpr char kCallerName[] = "ostrel";
constexpr char kQapi2FailedText[] = "get upload url failed";

// Reads the answer's SDP upload URL as the HTTP client reads it and takes what it names: the
// URL to fetch (a host of other characters in its ASCII form), the port it reaches and, when
// `media_host` is given, the host the media go to, so that SDP and media reach one server.
// False, with the answer as it was, for a URL the session may not fetch; an empty one names
// nothing (port 80).
bool TakeSdpUploadUrl(UploadServerInfo* answer, std::string* media_host) {
  constexpr uint16_t kPortOfNone = 80;
  if (answer->sdp_upload_url.empty()) {
    answer->sdp_port = kPortOfNone;
    if (media_host != nullptr) media_host->clear();
    return true;
  }
  const std::optional<HttpUrlTarget> target = ReadHttpUrlTarget(answer->sdp_upload_url);
  // Returns before the first write to `answer`, because both callers quote answer.sdp_upload_url
  // in their error text afterwards.
  if (!target.has_value()) return false;
  answer->sdp_upload_url = target->url;
  // The port is filled in even when the URL names none: 443 for https, 80 for http.
  answer->sdp_port = target->port;
  if (media_host != nullptr) *media_host = target->host;
  return true;
}

}  // namespace

RTPUploadSchedule::RTPUploadSchedule() : RTPUploadSchedule(nullptr, nullptr) {}

// Both requests exist from here until the destructor resets them, so StopRequests and the senders
// use the pointers without a null check.
RTPUploadSchedule::RTPUploadSchedule(WallClock wall_clock, LocalTimeSource local_time)
    : wall_clock_(std::move(wall_clock)),
      local_time_(std::move(local_time)),
      first_request_(std::make_unique<AsyncHttpRequest>()),
      second_request_(std::make_unique<AsyncHttpRequest>()) {
  OSTREL_LOGI("RTPUploadConnect construct %p", static_cast<void*>(this));
}

RTPUploadSchedule::~RTPUploadSchedule() {
  OSTREL_LOGI("~RTPUploadConnect %p", static_cast<void*>(this));
  StopRequests();
  first_request_.reset();
  second_request_.reset();
  // Cleared only after both requests have been stopped, since until then a request thread may
  // still be inside CallDone.
  done_ = nullptr;
}

void RTPUploadSchedule::StopRequests() {
  std::lock_guard<std::mutex> lock(request_mutex_);
  // Nothing sets this back to false, so a stop is final for the object. Restart tests it under the
  // same lock and so cannot slip new requests in after a stop.
  stopped_ = true;
  first_request_->Stop();
  second_request_->Stop();
}

int RTPUploadSchedule::Restart() {
  std::lock_guard<std::mutex> lock(request_mutex_);
  // CallDone clears running_ just before it calls `done`, so passing this test does not mean that
  // the old request thread is finished; the Stop calls below wait for it.
  if (stopped_ || !started_.load() || running_.load()) return -1;
  running_.store(true);
  // The requests are single-use; stopping them joins the threads of the run that ended.
  first_request_->Stop();
  second_request_->Stop();
  // Replaced only after the old requests are stopped, so no handler is still running on an object
  // that is being destroyed.
  first_request_ = std::make_unique<AsyncHttpRequest>();
  second_request_ = std::make_unique<AsyncHttpRequest>();
  // Otherwise a reader could take the status of the run before for one of this run. result_ keeps
  // its old value here.
  last_status_.store(0);
  OSTREL_LOGI("ask the upload schedule again");
  // Runs with request_mutex_ held. A request that cannot start calls `done` from inside this call,
  // and the mutex is not recursive, so `done` must not itself enter Restart or StopRequests.
  SendFirstRequest();
  return 0;
}

void RTPUploadSchedule::SendFirstRequest() {
  const int version = qapi_version();
  if (version == 1) {
    GetUploadUrl();
  } else if (version == 2) {
    GetUploadInfoQapi2_0();
  }
}

int RTPUploadSchedule::Start(const std::string& app_id, const std::string& alias,
                             const std::string& upload_token, const std::string& extra,
                             DoneCallback done) {
  // The requests carry one transfer each; a second Start would only race the first one's
  // answers over the same fields.
  if (started_.exchange(true)) return 0;
  // Set before sending, because the handler may run CallDone before Get even returns; setting it
  // later would mark an ended run as running.
  running_.store(true);
  mutable_session_info()->app_id = app_id;
  mutable_session_info()->alias = alias;
  upload_token_ = upload_token;
  extra_ = extra;
  done_ = std::move(done);
  // A failure to send does not show in the return value: it arrives through `done`, which in that
  // case is called on this thread before Start returns.
  SendFirstRequest();
  return 0;
}

TimeOfDay RTPUploadSchedule::Now() const {
  // Start times and end times both come from here, so a clock given to the constructor governs the
  // measured elapse as a whole.
  return wall_clock_ ? wall_clock_() : GetTimeOfDay();
}

// Must come before Get, which starts the transfer with the options set here.
void RTPUploadSchedule::PrepareRequest(AsyncHttpRequest* request) {
  if (request->handle() != nullptr) {
    // libcurl keeps its own copy of the text.
    curl_easy_setopt(request->handle(), CURLOPT_USERAGENT, session_info().user_agent.c_str());
    // Read anew for each request, so the bound applies per request and not per run: with 5000 ms,
    // the two requests of version 1.0 may take up to about 10000 ms together.
    const int64_t bound_ms = request_timeout_ms_.load();
    // The bound can only shorten the wait. Zero, a negative value, or one at or above the default
    // leaves the client's own time-outs in force.
    if (bound_ms > 0 && bound_ms < kDefaultTimeoutSeconds * 1000) {
      // curl_easy_setopt is variadic and reads these options as a long; an int64_t passed directly
      // would be misread where long has 32 bits.
      const long bound = static_cast<long>(bound_ms);
      curl_easy_setopt(request->handle(), CURLOPT_CONNECTTIMEOUT_MS, bound);
      curl_easy_setopt(request->handle(), CURLOPT_TIMEOUT_MS, bound);
    }
  }
}

void RTPUploadSchedule::CallDone() {
  // Comes before the call, so that a Restart prompted by `done` is not turned away as still
  // running.
  running_.store(false);
  // done_ is kept after the call because Restart uses it again.
  if (done_) done_();
}

void RTPUploadSchedule::FailQapi1() {
  // Stored before CallDone, so that `done` already finds the failure state.
  schedule_state_.store(kScheduleFailed);
  CallDone();
}

// ---- Version 1.0, step 1 ----

void RTPUploadSchedule::GetUploadUrl() {
  schedule_state_.store(kUploadUrlRequestSent);
  const SessionInfo& info = session_info();
  // Every value is percent-encoded: an app id, alias or token cannot add parameters of its own.
  first_url_ = NormalizeUrl(host()) + "v1/get_upload_url?app_id=" + UrlEncode(info.app_id) +
               "&alias=" + UrlEncode(info.alias) + "&upload_token=" + UrlEncode(upload_token_);
  PrepareRequest(first_request_.get());
  // Taken before Get, since the handler reads it on another thread and may do so before Get
  // returns.
  first_start_ = Now();
  // The callback holds a bare `this`; that works because the destructor stops the requests before
  // the other members go.
  int started = first_request_->Get(
      first_url_, [this](int status, const char* body, int length) {
        OnGetUploadUrlResponse(status, body, length);
      });
  // A request thread that could not start ends the schedule like a failed connection, so the
  // session is not left waiting for a `done` that never comes.
  if (started != 0) OnGetUploadUrlResponse(0, nullptr, 0);
}

void RTPUploadSchedule::OnGetUploadUrlResponse(int http_status, const char* body, int length) {
  last_status_.store(http_status);
  first_response_ = HttpBodyText(body, length);
  const bool has_body = !first_response_.empty();
  // The text for the log, with the value of each member whose name ends in "token" emptied:
  // {"upload_token":"abc"} becomes {"upload_token":"" }.
  const std::string quoted = BlankAnswerTokens(first_response_);
  if (!IsHttpSuccess(http_status)) {
    if (has_body) OSTREL_LOGE("get upload url failed, response: %s", quoted.c_str());
    // Sent before the run ends, while first_url_ and first_response_ still belong to this request;
    // a Restart after `done` would overwrite them.
    SendGetUploadUrlReport(kStreamIdFailed, first_start_);
    FailQapi1();
    return;
  }
  if (!has_body) {
    FailQapi1();
    return;
  }
  std::optional<Json::Value> root = ParseAnswerObject(first_response_);
  std::string upload_url;
  std::string stream_id;
  bool read = root.has_value();
  if (read) {
    try {
      // An absent member or one that is not text gives an empty string, not an error; GetLus then
      // ends the run on the empty URL.
      upload_url = ReadAnswerText(*root, "upload_url");
      // A number is accepted as well, 42 becoming "42". One outside the unsigned 32-bit range,
      // such as -1, makes JsonCpp throw, and the answer counts as unreadable.
      stream_id = ReadAnswerStreamId(*root, "stream_id");
    } catch (const Json::Exception&) {
      read = false;
    }
  }
  if (!read) {
    OSTREL_LOGE("parse get upload url response failed, response: %s", quoted.c_str());
    SendGetUploadUrlReport(kStreamIdFailed, first_start_);
    FailQapi1();
    return;
  }
  upload_address_url_ = upload_url;
  // Set before the report, which takes the id back from the session info.
  mutable_session_info()->stream_id.FromString(stream_id);
  SendGetUploadUrlReport(session_info().stream_id.ToString(), first_start_);
  // Step 2 starts on the first request's thread, inside its handler.
  GetLus();
}

// ---- Version 1.0, step 2 ----

void RTPUploadSchedule::GetLus() {
  if (upload_address_url_.empty()) {
    OSTREL_LOGE("lus url is empty");
    FailQapi1();
    return;
  }
  if (!IsHttpOrHttpsUrl(upload_address_url_)) {
    OSTREL_LOGE("lus url is not http or https, url: %s",
                BlankAnswerTokens(upload_address_url_).c_str());
    FailQapi1();
    return;
  }
  schedule_state_.store(kUploadAddressRequestSent);
  // The extra text is the host's own query part ("a=b&c=d") and goes on as it is.
  if (!extra_.empty()) upload_address_url_ += "&" + extra_;
  second_url_ = upload_address_url_;
  PrepareRequest(second_request_.get());
  second_start_ = Now();
  int started = second_request_->Get(
      second_url_, [this](int status, const char* body, int length) {
        OnLusResponse(status, body, length);
      });
  if (started != 0) OnLusResponse(0, nullptr, 0);
}

void RTPUploadSchedule::OnLusResponse(int http_status, const char* body, int length) {
  last_status_.store(http_status);
  second_response_ = HttpBodyText(body, length);
  const bool has_body = !second_response_.empty();
  // No failure in this handler sends a report; they show through schedule_state() and, for an HTTP
  // error, last_status().
  if (!IsHttpSuccess(http_status)) {
    if (has_body) {
      OSTREL_LOGE("get lus failed, response: %s", BlankAnswerTokens(second_response_).c_str());
    }
    FailQapi1();
    return;
  }
  if (!has_body) {
    FailQapi1();
    return;
  }
  std::optional<Json::Value> root = ParseAnswerObject(second_response_);
  if (!root.has_value()) {
    OSTREL_LOGE("parse get lus response failed, response: %s",
                BlankAnswerTokens(second_response_).c_str());
    FailQapi1();
    return;
  }
  // Points into `root`, which must outlive it. An absent "params" fails the run, whereas version
  // 2.0 accepts an absent "Data".
  const Json::Value* params = FindAnswerMember(*root, "params");
  if (params == nullptr || !params->isObject()) {
    FailQapi1();
    return;
  }
  // Read into a copy: a reading error leaves the result as it was.
  UploadServerInfo answer = result_;
  try {
    answer.uploader_ip = ReadAnswerText(*params, "uploader_ip");
    // An absent port reads as 0 and is accepted; 70000 is above 65535 and throws, which drops the
    // whole answer.
    answer.rtp_udp_port = ReadAnswerPort(*params, "rtp_udp_port");
    answer.rtp_tcp_port = ReadAnswerPort(*params, "rtp_tcp_port");
    answer.token = ReadAnswerText(*params, "token");
    // Still has an effect: a numeric id outside the unsigned range throws here and fails the
    // answer.
    ReadAnswerStreamId(*params, "stream_id");  // read like the others, not used
    answer.sdp_upload_url = ReadAnswerText(*params, "sdp_upload_url");
  } catch (const Json::Exception&) {
    OSTREL_LOGE("parse get lus response failed, response: %s",
                BlankAnswerTokens(second_response_).c_str());
    FailQapi1();
    return;
  }
  // The session PUTs its SDP there: a URL it may not fetch names no server to publish to.
  if (!TakeSdpUploadUrl(&answer, nullptr)) {
    OSTREL_LOGE("sdp upload url names no http or https host, url: %s",
                BlankTokensInUrl(answer.sdp_upload_url).c_str());
    FailQapi1();
    return;
  }
  // Assigned before CallDone, because the session reads result_ from `done` on.
  result_ = answer;
  SendGetLusReport(second_start_);
  OSTREL_LOGI("upload ip: %s, udp port: %u, tcp port: %u", result_.uploader_ip.c_str(),
              static_cast<unsigned>(result_.rtp_udp_port),
              static_cast<unsigned>(result_.rtp_tcp_port));
  CallDone();
}

// ---- Version 2.0 ----

std::string RTPUploadSchedule::Qapi2Timestamp() const {
  std::tm local = local_time_ ? local_time_() : LocalTimeNow();
  // Each field without leading zeros: 09:05:03 is 9:5:3.
  return std::to_string(local.tm_year + 1900) + "-" + std::to_string(local.tm_mon + 1) + "-" +
         std::to_string(local.tm_mday) + "T" + std::to_string(local.tm_hour) + ":" +
         std::to_string(local.tm_min) + ":" + std::to_string(local.tm_sec);
}

void RTPUploadSchedule::GetUploadInfoQapi2_0() {
  // No later step of version 2.0 changes this state, so it does not tell success from failure. The
  // extra text given to Start is not sent in this version.
  schedule_state_.store(kQapi2RequestSent);
  const SessionInfo& info = session_info();
  first_url_ = NormalizeUrl(host()) + "Upload?Action=Schedule&Version=2.0&Caller=" +
               UrlEncode(kCallerName) + "&CallerVersion=" + UrlEncode(CopySdkVersion()) +
               "&Timestamp=" + UrlEncode(Qapi2Timestamp()) + "&AppId=" + UrlEncode(info.app_id) +
               "&Token=" + UrlEncode(upload_token_) + "&StreamName=" + UrlEncode(info.alias);
  OSTREL_LOGI("GetUploadInfoQapi2_0 url:%s", BlankTokensInUrl(first_url_).c_str());
  PrepareRequest(first_request_.get());
  first_start_ = Now();
  int started = first_request_->Get(
      first_url_, [this](int status, const char* body, int length) {
        OnUploadInfoResponse(status, body, length);
      });
  if (started != 0) OnUploadInfoResponse(0, nullptr, 0);
}

void RTPUploadSchedule::OnUploadInfoResponse(int http_status, const char* body, int length) {
  last_status_.store(http_status);
  first_response_ = HttpBodyText(body, length);
  const bool has_body = !first_response_.empty();
  if (!IsHttpSuccess(http_status)) {
    if (has_body) {
      OSTREL_LOGE("get upload url failed, response: %s",
                  BlankAnswerTokens(first_response_).c_str());
    }
    OSTREL_LOGE("%s", kQapi2FailedText);
    SendUploadQapi2Report(kStreamIdFailed, first_start_, kQapi2FailedText);
    CallDone();
    return;
  }
  if (!has_body) {
    CallDone();
    return;
  }

  std::optional<Json::Value> root = ParseAnswerObject(first_response_);
  bool read = root.has_value();
  // Starts fresh, not from result_ as in version 1.0, so nothing of an earlier result carries over
  // into fields this answer does not fill.
  UploadServerInfo answer;
  std::string stream_id;
  if (read) {
    // Without "Data" every text below reads as empty and both media ports as 0; the empty URL then
    // gives sdp_port 80 and no host, and the run ends as an answered one. A list in its place
    // fails.
    const Json::Value* found = FindAnswerMember(*root, "Data");
    // An absent Data is taken as an empty object; one of another kind is not an answer.
    Json::Value data = found != nullptr ? *found : Json::Value(Json::objectValue);
    if (!data.isObject()) {
      read = false;
    } else {
      try {
        answer.sdp_upload_url = ReadAnswerText(data, "Url");
        stream_id = ReadAnswerStreamId(data, "StreamId");
        answer.rtp_tcp_port = ReadAnswerPort(data, "ServerTcpPort");
        answer.rtp_udp_port = ReadAnswerPort(data, "ServerUdpPort");
        answer.token = ReadAnswerText(data, "UploadToken");
      } catch (const Json::Exception&) {
        read = false;
      }
    }
  }
  if (!read) {
    FailQapi2Answer("parse get upload url response failed, response: " +
                    BlankAnswerTokens(first_response_));
    return;
  }

  // The SDP goes to this URL and the media to its host, which is read as the HTTP client reads
  // it (after any userinfo), so that both reach the same server. A URL the session may not
  // fetch names no server at all.
  if (!TakeSdpUploadUrl(&answer, &answer.uploader_ip)) {
    FailQapi2Answer("sdp upload url names no http or https host, url: " +
                    BlankTokensInUrl(answer.sdp_upload_url));
    return;
  }
  // Written only once the URL has been accepted, so a refused answer leaves the session's stream
  // id alone.
  mutable_session_info()->stream_id.FromString(stream_id);
  SendUploadQapi2Report(session_info().stream_id.ToString(), first_start_, std::string());
  result_ = answer;
  OSTREL_LOGI("upload ip: %s, udp port: %u, tcp port: %u,_sdp_url:%s",
              result_.uploader_ip.c_str(), static_cast<unsigned>(result_.rtp_udp_port),
              static_cast<unsigned>(result_.rtp_tcp_port),
              BlankTokensInUrl(result_.sdp_upload_url).c_str());
  CallDone();
}

void RTPUploadSchedule::FailQapi2Answer(std::string error) {
  // Taken by value so it can be cut here. The text is logged and reported as it comes, so callers
  // must blank tokens beforehand.
  if (error.size() > kMaxErrorTextLength) error.resize(kMaxErrorTextLength);
  OSTREL_LOGE("%s", error.c_str());
  SendUploadQapi2Report(kStreamIdFailed, first_start_, error);
  CallDone();
}

// ---- Reports ----

int32_t RTPUploadSchedule::MeasureElapse(TimeOfDay start, RequestTiming* timing) {
  // Read once, so that done_ms and elapse_ms describe the same moment.
  TimeOfDay now = Now();
  int32_t elapse = static_cast<int32_t>(ElapsedMs(start, now));
  timing->done_ms = WallTimeMs(now);
  timing->elapse_ms = elapse;
  return elapse;
}

std::string RTPUploadSchedule::QapiVersionText() const {
  switch (qapi_version()) {
    case 1:
      return "QapiVersion1.0";
    case 2:
      return "QapiVersion2.0";
    default:
      return std::string();
  }
}

void RTPUploadSchedule::SendGetUploadUrlReport(const std::string& stream_id, TimeOfDay start) {
  int32_t elapse = MeasureElapse(start, &upload_url_timing_);
  FillReportBase(stream_id);
  // Works on a copy that is stored back below, so "get_upload_url" remains in the session's report
  // and step 2's report carries it along.
  Json::Value body = report();
  Json::Value request(Json::objectValue);
  request["url"] = BlankTokensInUrl(first_url_);
  request["http_response"] = BlankAnswerTokens(first_response_);
  body["get_upload_url"] = request;
  body["location"] = "GetUploadUrlReport";
  body["QapiVersion"] = QapiVersionText();
  body["elapse"] = static_cast<Json::UInt>(elapse);
  *mutable_report() = body;
  OstrelSendReport(kGetUploadUrlCategory, nullptr, nullptr, &body, nullptr);
}

void RTPUploadSchedule::SendGetLusReport(TimeOfDay start) {
  int32_t elapse = MeasureElapse(start, &upload_address_timing_);
  // Builds on the report step 1 stored and does not fill the base again. The fallback is needed
  // because JsonCpp refuses to add a member to a value that is neither an object nor null.
  Json::Value body = report().isObject() ? report() : Json::Value(Json::objectValue);
  Json::Value request(Json::objectValue);
  request["url"] = BlankTokensInUrl(second_url_);
  // Blanking has to come before encoding: it finds members by their quotes, which percent-encoding
  // would hide.
  request["http_response"] = UrlEncode(BlankAnswerTokens(second_response_));
  body["lup_sche"] = request;
  body["location"] = "GetLusReport";
  body["QapiVersion"] = QapiVersionText();
  body["elapse"] = static_cast<Json::UInt>(elapse);
  // Only "lup_sche" is added to the stored report; its location and elapse stay those of step 1,
  // while `body` carries this step's.
  if (!report().isObject()) *mutable_report() = Json::Value(Json::objectValue);
  (*mutable_report())["lup_sche"] = request;
  OstrelSendReport(kScheduleCategory, nullptr, nullptr, &body, nullptr);
}

void RTPUploadSchedule::SendUploadQapi2Report(const std::string& stream_id, TimeOfDay start,
                                              const std::string& error) {
  int32_t elapse = MeasureElapse(start, &qapi2_timing_);
  FillReportBase(stream_id);
  // Copied before "uploadQapi2Schedule" is set, so the state written below lands in the stored
  // report and not in this copy.
  Json::Value body = report();
  Json::Value request(Json::objectValue);
  request["url"] = BlankTokensInUrl(first_url_);
  request["http_response"] = BlankAnswerTokens(first_response_);
  body["upload"] = request;
  body["location"] = "UploadQapi2Report";
  // Empty when the answer was accepted.
  body["error_msg"] = error;
  body["QapiVersion"] = QapiVersionText();
  body["elapse"] = static_cast<Json::UInt>(elapse);
  (*mutable_report())["uploadQapi2Schedule"] = schedule_state();
  OstrelSendReport(kScheduleCategory, nullptr, nullptr, &body, nullptr);
}

}  // namespace ostrel
