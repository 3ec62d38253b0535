#include "engine/sessions/download/rtp_download_schedule.h"

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <utility>

#include "engine/sessions/common/http_answer.h"
#include "engine/sessions/common/local_time_now.h"
#include "engine/sessions/upload/rtp_upload_schedule_answer.h"
#include "engine/transport/log/log.h"
#include "engine/transport/log/log_internal.h"
#include "engine/transport/log/report.h"
#include "engine/transport/network/async_http_request.h"
#include "engine/transport/util/url_utils.h"
#include "json/reader.h"
#include "json/value.h"

namespace ostrel {

namespace {

constexpr char kCallerName[] = "ostrel";
constexpr char kFormat[] = "Rtp";
constexpr char kSdpFormat[] = "Sdp";
constexpr char kFailedTokenText[] = "0";
constexpr char kUnsupportedVersionText[] =
    "get play list failed, live-API version 1.0 has no play schedule request";

// The request whose completion runs on this thread, if any: it cannot be stopped or released
// from here, as that would join the very thread that asks.
thread_local const AsyncHttpRequest* t_running_completion = nullptr;

class CompletionScope {
 public:
  explicit CompletionScope(const AsyncHttpRequest* request)
      : previous_(t_running_completion) {
    t_running_completion = request;
  }
  ~CompletionScope() { t_running_completion = previous_; }
  CompletionScope(const CompletionScope&) = delete;
  CompletionScope& operator=(const CompletionScope&) = delete;

 private:
  const AsyncHttpRequest* const previous_;
};

// The Code of a 400 answer. A body that is not JSON (or JSON null) has none: empty. A JSON
// value of another kind than an object cannot be asked for members: nullopt, and the status
// stays as it was.
std::optional<std::string> CodeOfRefusal(const std::string& text) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) {
    return std::string();
  }
  if (root.isNull()) return std::string();
  if (!root.isObject()) return std::nullopt;
  return ReadAnswerText(root, "Code");
}

}  // namespace

RTPDownloadSchedule::RTPDownloadSchedule(bool enable_schedule)
    : RTPDownloadSchedule(enable_schedule, nullptr, nullptr) {}

RTPDownloadSchedule::RTPDownloadSchedule(bool enable_schedule, WallClock wall_clock,
                                         LocalTimeSource local_time)
    : wall_clock_(std::move(wall_clock)),
      local_time_(std::move(local_time)),
      enable_getplaylist_(enable_schedule) {
  OSTREL_LOGI("RTPDownloadConnect construct %p", static_cast<void*>(this));
}

RTPDownloadSchedule::~RTPDownloadSchedule() {
  OSTREL_LOGI("~RTPDownloadConnect %p", static_cast<void*>(this));
  StopRequest();
  std::unique_ptr<AsyncHttpRequest> request;
  std::vector<std::unique_ptr<AsyncHttpRequest>> retired;
  {
    std::lock_guard<std::mutex> lock(request_mutex_);
    request = std::move(request_);
    retired = std::move(retired_);
  }
  retired.clear();
  request.reset();
  std::lock_guard<std::mutex> lock(state_mutex_);
  done_ = nullptr;
}

TimeOfDay RTPDownloadSchedule::Now() const {
  return wall_clock_ ? wall_clock_() : GetTimeOfDay();
}

void RTPDownloadSchedule::SetAppId(const std::string& app_id) {
  std::lock_guard<std::mutex> lock(state_mutex_);
  mutable_session_info()->app_id = app_id;
}

int RTPDownloadSchedule::Init(const std::string& app_id, const std::string& alias,
                              const std::string& app_name, const std::string& play_token,
                              const std::string& extra) {
  OSTREL_LOGI("Init, %s", alias.c_str());
  {
    std::lock_guard<std::mutex> lock(request_mutex_);
    requests_stopped_ = false;
  }
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    mutable_session_info()->app_id = app_id;
    mutable_session_info()->alias = alias;
    app_name_ = app_name;
    play_token_ = play_token;
    extra_ = extra;
  }
  schedule_state_.store(kInitialised);
  return 0;
}

int RTPDownloadSchedule::Start(DoneCallback done, int timeout_ms) {
  const bool enabled = scheduling_enabled();
  OSTREL_LOGI("_enable_getplaylist %d", enabled ? 1 : 0);
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    done_ = std::move(done);
  }
  if (!enabled) {
    schedule_state_.store(kAnswered);
    const ServerInfo preset = result();
    OSTREL_LOGI("Schedule download ip: %s, sdp url: %s, player rtp udp port:%u, tcp port: %u",
                preset.ip.c_str(), BlankTokensInUrl(preset.sdp_url).c_str(),
                static_cast<unsigned>(preset.udp_port), static_cast<unsigned>(preset.tcp_port));
    CallDone();
    return 0;
  }
  if (qapi_version() == 1) {
    FailUnsupportedVersion();
    return 0;
  }
  RequestPlayInfo(timeout_ms);
  return 0;
}

void RTPDownloadSchedule::SetStateCallback(SessionStateCallback callback, void* user) {
  std::lock_guard<std::mutex> lock(state_mutex_);
  set_state_callback(callback, user);
}

void RTPDownloadSchedule::StopRequest() {
  std::vector<std::unique_ptr<AsyncHttpRequest>> released;
  {
    std::lock_guard<std::mutex> lock(request_mutex_);
    requests_stopped_ = true;
    ++generation_;
    released = TakeReleasableRequests();
  }
  // Each destructor stops its transfer and joins its thread; a completion waiting for the
  // mutex sees the new generation and returns.
  released.clear();
}

std::vector<std::unique_ptr<AsyncHttpRequest>> RTPDownloadSchedule::TakeReleasableRequests() {
  if (request_) retired_.push_back(std::move(request_));
  std::vector<std::unique_ptr<AsyncHttpRequest>> releasable;
  std::vector<std::unique_ptr<AsyncHttpRequest>> kept;
  for (std::unique_ptr<AsyncHttpRequest>& request : retired_) {
    if (request.get() == t_running_completion) {
      kept.push_back(std::move(request));
    } else {
      releasable.push_back(std::move(request));
    }
  }
  retired_ = std::move(kept);
  return releasable;
}

std::string RTPDownloadSchedule::Timestamp() const {
  std::tm local = local_time_ ? local_time_() : LocalTimeNow();
  // Each field without leading zeros: 09:05:03 is 9:5:3.
  return std::to_string(local.tm_year + 1900) + "-" + std::to_string(local.tm_mon + 1) + "-" +
         std::to_string(local.tm_mday) + "T" + std::to_string(local.tm_hour) + ":" +
         std::to_string(local.tm_min) + ":" + std::to_string(local.tm_sec);
}

std::string RTPDownloadSchedule::PlayInfoUrl() const {
  std::string app_id;
  std::string alias;
  std::string token;
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    app_id = BaseSchedule::session_info().app_id;
    alias = BaseSchedule::session_info().alias;
    token = play_token_;
  }
  const uint32_t seconds = static_cast<uint32_t>(Now().seconds);
  // Every value is percent-encoded, so that an app id, alias or token cannot add parameters of
  // its own to the request.
  return NormalizeUrl(host()) + "Play?Action=Schedule&AppId=" + UrlEncode(app_id) +
         "&Caller=" + UrlEncode(kCallerName) + "&StreamName=" + UrlEncode(alias) +
         "&Token=" + UrlEncode(token) + "&Format=" + UrlEncode(kFormat) +
         "&Version=2.0&CallerVersion=" + UrlEncode(CopySdkVersion()) +
         "&Timestamp=" + UrlEncode(Timestamp()) + "&_=" + std::to_string(seconds);
}

void RTPDownloadSchedule::RequestPlayInfo(int timeout_ms) {
  const std::string url = PlayInfoUrl();
  const std::string user_agent = session_info().user_agent;
  OSTREL_LOGI("GetPlayInfoQapi2_0, %s", BlankTokensInUrl(url).c_str());
  std::vector<std::unique_ptr<AsyncHttpRequest>> released;
  bool start_failed = false;
  {
    std::lock_guard<std::mutex> lock(request_mutex_);
    if (requests_stopped_) return;
    released = TakeReleasableRequests();
    ++generation_;
    request_ = std::make_unique<AsyncHttpRequest>();
    AsyncHttpRequest* request = request_.get();
    const uint64_t generation = generation_;
    if (CURL* handle = request->handle()) {
      // libcurl keeps its own copy of the text.
      curl_easy_setopt(handle, CURLOPT_USERAGENT, user_agent.c_str());
      if (timeout_ms > 0) {
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout_ms));
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_ms));
      }
    }
    {
      std::lock_guard<std::mutex> state_lock(state_mutex_);
      start_time_ = Now();
    }
    schedule_state_.store(kRequestSent);
    int started = request->Get(url, [this, request, generation](int status, const char* body,
                                                                int length) {
      {
        std::lock_guard<std::mutex> check(request_mutex_);
        // Replaced or stopped before this completion began: the answer is nobody's.
        if (generation != generation_ || requests_stopped_) return;
      }
      CompletionScope scope(request);
      OnPlayInfoResponse(status, body, length);
    });
    start_failed = started != 0;
  }
  released.clear();
  // A request thread that could not start ends like a failed connection, so that the session
  // is not left waiting for a `done` that never comes. Outside the mutex: `done` may Start.
  if (start_failed) OnPlayInfoResponse(0, nullptr, 0);
}

void RTPDownloadSchedule::OnPlayInfoResponse(int http_status, const char* body, int length) {
  const std::string text = HttpBodyText(body, length);
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    response_ = text;
  }
  if (!IsHttpSuccess(http_status) || text.empty()) {
    OnFailedAnswer(http_status, text, false);
    return;
  }
  std::optional<Json::Value> root = ParseAnswerObject(text);
  if (!root.has_value() || ReadAnswerText(*root, "Code") != kScheduleStatusSuccess) {
    OnFailedAnswer(http_status, text, false);
    return;
  }
  const Json::Value* rtp = FindAnswerMember(*root, "Rtp");
  if (rtp == nullptr || !rtp->isArray()) {
    OnFailedAnswer(http_status, text, false);
    return;
  }
  // The first object, in array order, that offers the SDP format; other elements are passed
  // over.
  const Json::Value* chosen = nullptr;
  for (const Json::Value& element : *rtp) {
    if (element.isObject() && ReadAnswerText(element, "Format") == kSdpFormat) {
      chosen = &element;
      break;
    }
  }
  if (chosen == nullptr) {
    OnFailedAnswer(http_status, text, false);
    return;
  }
  ServerInfo answer;
  std::string stream_id;
  try {
    // A number is not a stream id here: only a string is taken.
    stream_id = ReadAnswerText(*chosen, "StreamId");
    answer.tcp_port = ReadAnswerPort(*chosen, "TcpPort");
    answer.udp_port = ReadAnswerPort(*chosen, "UdpPort");
    answer.token = ReadAnswerText(*chosen, "PlayToken");
    answer.sdp_url = ReadAnswerText(*chosen, "Url");
  } catch (const Json::Exception&) {
    OnFailedAnswer(http_status, text, true);
    return;
  }
  // An SDP the session could never fetch names no stream to play: such an answer is unusable,
  // as one that cannot be read, and not a server found whose SDP fetch then fails for seconds.
  const std::optional<HttpUrlTarget> target = ReadHttpUrlTarget(answer.sdp_url);
  if (!answer.sdp_url.empty() && !target.has_value()) {
    OSTREL_LOGE("parse get play list failed:[sdp url names no http or https host], "
                "http code:[%d] response: %s",
                http_status, BlankAnswerTokens(text).c_str());
    OnFailedAnswer(http_status, text, false);
    return;
  }
  // The media server is the host the SDP comes from, as the HTTP client reads it (after any
  // userinfo, a name of other characters in its ASCII form, which the URL then names too). An
  // answer without an SDP URL is still taken: it names nothing to play.
  if (target.has_value()) {
    answer.sdp_url = target->url;
    answer.ip = target->host;
  }
  OnGoodAnswer(answer, stream_id);
}

void RTPDownloadSchedule::OnGoodAnswer(const ServerInfo& answer, const std::string& stream_id) {
  ServerInfo result;
  std::string stream_id_text;
  SessionStateCallback callback = nullptr;
  void* user = nullptr;
  TimeOfDay start{0, 0};
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    mutable_session_info()->stream_id.FromString(stream_id);
    stream_id_text = BaseSchedule::session_info().stream_id.ToString();
    result_.tcp_port = answer.tcp_port;
    result_.ip = answer.ip;
    result_.udp_port = answer.udp_port;
    result_.token = answer.token;
    result_.sdp_url = answer.sdp_url;
    result_.status = kScheduleStatusSuccess;
    result = result_;
    callback = state_callback();
    user = state_callback_user();
    start = start_time_;
  }
  if (callback != nullptr) {
    callback(1, result.sdp_url.c_str(), static_cast<int>(result.sdp_url.size()), user);
  }
  SendGetPlayListReport(stream_id_text, start, std::string());
  schedule_state_.store(kAnswered);
  OSTREL_LOGI("Schedule download ip: %s, sdp url: %s, player rtp udp port:%u, tcp port: %u",
              result.ip.c_str(), BlankTokensInUrl(result.sdp_url).c_str(),
              static_cast<unsigned>(result.udp_port), static_cast<unsigned>(result.tcp_port));
  CallDone();
}

void RTPDownloadSchedule::OnFailedAnswer(int http_status, const std::string& body,
                                         bool read_error) {
  // Answer texts go into log lines and reports only with their tokens blanked.
  const std::string quoted = BlankAnswerTokens(body);
  if (read_error) {
    OSTREL_LOGE("parse get play list failed:[json execption], http code:[%d] response: %s",
                http_status, quoted.c_str());
  }
  std::optional<std::string> refusal_code;
  if (http_status == 400) {
    refusal_code = CodeOfRefusal(body);
    if (!refusal_code.has_value()) {
      OSTREL_LOGE("parse get play list failed:[json execption], http code:[%d] response: %s",
                  400, quoted.c_str());
    }
  }
  TimeOfDay start{0, 0};
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    ClearResultForFailure();
    if (http_status != 400) {
      result_.status = kScheduleStatusUnknown;
    } else if (refusal_code.has_value()) {
      result_.status = *refusal_code;
    }
    start = start_time_;
  }
  std::string error = body.empty() ? "parse get play list failed 0, http code:[" +
                                         std::to_string(http_status) + "]"
                                   : "parse get play list failed 0, http code:[" +
                                         std::to_string(http_status) + "],response: " + quoted;
  if (error.size() > kMaxErrorTextLength) error.resize(kMaxErrorTextLength);
  OSTREL_LOGE("%s", error.c_str());
  SendGetPlayListReport(kStreamIdFailed, start, error);
  schedule_state_.store(kInitialised);
  CallDone();
}

void RTPDownloadSchedule::ClearResultForFailure() {
  result_.ip.clear();
  result_.tcp_port = 0;
  result_.udp_port = 0;
  result_.token = kFailedTokenText;
  mutable_session_info()->stream_id.FromString("0");
  result_.sdp_url.clear();
}

void RTPDownloadSchedule::FailUnsupportedVersion() {
  const TimeOfDay start = Now();
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    ClearResultForFailure();
    result_.status = kScheduleStatusUnsupportedVersion;
    response_.clear();
    start_time_ = start;
  }
  OSTREL_LOGE("%s", kUnsupportedVersionText);
  SendGetPlayListReport(kStreamIdFailed, start, kUnsupportedVersionText);
  schedule_state_.store(kInitialised);
  CallDone();
}

void RTPDownloadSchedule::CallDone() {
  DoneCallback done;
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    done = done_;
  }
  // A copy runs, so that a Start from inside `done` may replace the stored one.
  if (done) done();
}

void RTPDownloadSchedule::SendGetPlayListReport(const std::string& stream_id, TimeOfDay start,
                                                const std::string& error) {
  const TimeOfDay now = Now();
  const int64_t elapse = ElapsedMs(start, now);
  Json::Value body;
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    FillReportBase(stream_id);
    Json::Value get_play_list(Json::objectValue);
    // No report carries a play token: the answer's tokens are blanked before it is encoded.
    get_play_list["http_response"] = UrlEncode(BlankAnswerTokens(response_));
    body = report();
    body["get_play_list"] = get_play_list;
    body["location"] = "GetPlayListReport";
    body["error_msg"] = error;
    body["QapiVersion"] = qapi_version() == 1 ? "QapiVersion1.0" : "QapiVersion2.0";
    body["elapse"] = static_cast<Json::UInt>(static_cast<uint32_t>(elapse));
    play_list_timing_.done_ms = WallTimeMs(now);
    play_list_timing_.elapse_ms = static_cast<int32_t>(elapse);
    (*mutable_report())["get_play_list"] = get_play_list;
  }
  OstrelSendReport(kPlayListCategory, nullptr, nullptr, &body, nullptr);
}

ServerInfo RTPDownloadSchedule::result() const {
  std::lock_guard<std::mutex> lock(state_mutex_);
  return result_;
}

void RTPDownloadSchedule::set_result(const ServerInfo& result) {
  std::lock_guard<std::mutex> lock(state_mutex_);
  result_ = result;
}

void RTPDownloadSchedule::set_sdp_url(const std::string& sdp_url) {
  std::lock_guard<std::mutex> lock(state_mutex_);
  result_.sdp_url = sdp_url;
}

void RTPDownloadSchedule::set_token(const std::string& play_token) {
  std::lock_guard<std::mutex> lock(state_mutex_);
  play_token_ = play_token;
}

SessionInfo RTPDownloadSchedule::session_info() const {
  std::lock_guard<std::mutex> lock(state_mutex_);
  return BaseSchedule::session_info();
}

void RTPDownloadSchedule::GetReport(Json::Value* out) {
  std::lock_guard<std::mutex> lock(state_mutex_);
  BaseSchedule::GetReport(out);
}

RequestTiming RTPDownloadSchedule::play_list_timing() const {
  std::lock_guard<std::mutex> lock(state_mutex_);
  return play_list_timing_;
}

std::string RTPDownloadSchedule::app_name() const {
  std::lock_guard<std::mutex> lock(state_mutex_);
  return app_name_;
}

std::string RTPDownloadSchedule::extra() const {
  std::lock_guard<std::mutex> lock(state_mutex_);
  return extra_;
}

std::unique_ptr<DownloadSchedule> MakeDownloadSchedule(bool enable_schedule) {
  return std::make_unique<RTPDownloadSchedule>(enable_schedule);
}

}  // namespace ostrel
