/*
 * Fetches the remote log level for a session, with at most one request held at a time.
 * RequestLogLevel stops and replaces whatever is running, and RequestLogLevelIfDue puts the pacer
 * in front of it. The answer comes back on the request's thread through the virtual
 * OnLogLevelResponse.
 */
#include "engine/transport/sdk/base_sdk_internal.h"

#include "engine/transport/log/log.h"
#include "engine/transport/network/async_http_request.h"
#include "engine/transport/sdk/log_level_control.h"
#include "engine/transport/util/process_settings.h"

namespace ostrel {

BaseSDKInternal::BaseSDKInternal() = default;

BaseSDKInternal::~BaseSDKInternal() {
  StopLogLevelRequest();
  OSTREL_LOGI("~BaseSDKImpl()");
}

void BaseSDKInternal::RequestLogLevel(const std::string& stream_id, const std::string& alias,
                                      bool is_uploader) {
  // The log control always asks the deployment's live API, whatever host the schedule uses.
  const std::string url = BuildLogLevelUrl(GetDeploymentSetting(DeploymentSetting::kLiveApiHost),
                                           stream_id, alias, is_uploader, GetDeviceId());
  OSTREL_LOGI("request log level url: %s", url.c_str());

  std::lock_guard<std::mutex> lock(log_level_mutex_);
  if (log_level_request_) {
    log_level_request_->Stop();
    log_level_request_.reset();
  }
  log_level_request_ = std::make_unique<AsyncHttpRequest>();
  // The callback keeps a bare `this`, so the session must stop the request before it goes away.
  log_level_request_->Get(url, [this](int http_status, const char* body, int length) {
    OnLogLevelResponse(http_status, body, length);
  });
}

bool BaseSDKInternal::RequestLogLevelIfDue(int64_t now_ms, const std::string& stream_id,
                                           const std::string& alias, bool is_uploader) {
  {
    std::lock_guard<std::mutex> lock(log_level_mutex_);
    if (!log_level_pacer_.IsDue(now_ms)) return false;
    // Marked under the same lock as the check, so two callers at the same moment cannot both find
    // the request due.
    log_level_pacer_.MarkRequested(now_ms);
  }
  // Called after the block has released the lock: RequestLogLevel takes the same non-recursive
  // mutex and would deadlock.
  RequestLogLevel(stream_id, alias, is_uploader);
  return true;
}

void BaseSDKInternal::OnLogLevelResponse(int /*http_status*/, const char* /*body*/,
                                         int /*length*/) {}

void BaseSDKInternal::StopLogLevelRequest() {
  std::lock_guard<std::mutex> lock(log_level_mutex_);
  // Makes a second call harmless, as when a derived destructor has already stopped the request.
  if (!log_level_request_) return;
  log_level_request_->Stop();
  log_level_request_.reset();
}

}  // namespace ostrel
