// What the play and the publish session have in common: the session's identity, its state
// callback, the report object its reports are built in, and the remote log-level control.
#ifndef ENGINE_TRANSPORT_SDK_BASE_SDK_INTERNAL_H_
#define ENGINE_TRANSPORT_SDK_BASE_SDK_INTERNAL_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "engine/transport/sdk/log_level_request_pacer.h"
#include "engine/transport/sdk/session_info.h"
#include "json/value.h"

namespace ostrel {

class AsyncHttpRequest;

class BaseSDKInternal {
 public:
  BaseSDKInternal();
  // Stops a running log-level request (joining its thread) before anything else goes.
  virtual ~BaseSDKInternal();
  BaseSDKInternal(const BaseSDKInternal&) = delete;
  BaseSDKInternal& operator=(const BaseSDKInternal&) = delete;

  // Starts one GET of the log-control URL (BuildLogLevelUrl with the deployment's live-API host
  // and the process-wide device id) on a thread of its own; returns at once. An earlier
  // request is stopped and deleted first. Its end reaches OnLogLevelResponse on its thread.
  void RequestLogLevel(const std::string& stream_id, const std::string& alias, bool is_uploader);

  // RequestLogLevel when LogLevelRequestPacer says it is due at `now_ms` (the first call always
  // is); the session loops call it with their clock's time. Returns whether a request started.
  bool RequestLogLevelIfDue(int64_t now_ms, const std::string& stream_id,
                            const std::string& alias, bool is_uploader);

  // Called once per request, on the request's thread, with the HTTP status (0 when the request
  // failed), the body and its length. The sessions override it to apply the answer
  // (ParseLogControl on their own record, then their own keys); the base ignores it.
  virtual void OnLogLevelResponse(int http_status, const char* body, int length);

  // The session's identity, report object and state callback. Not locked: they are written
  // by the host before the session runs and by the session's own thread afterwards.
  const SessionInfo& session_info() const { return session_info_; }
  SessionInfo* mutable_session_info() { return &session_info_; }
  const Json::Value& report() const { return report_; }
  Json::Value* mutable_report() { return &report_; }
  SessionStateCallback state_callback() const { return state_callback_; }
  void* state_callback_user() const { return state_callback_user_; }
  void SetStateCallback(SessionStateCallback callback, void* user) {
    state_callback_ = callback;
    state_callback_user_ = user;
  }

 protected:
  // Stops and deletes the running log-level request, waiting for its thread. A session class
  // calls it first in its own destructor: the request's callback runs the session's override,
  // which must not overlap with the destruction of the session's own members.
  void StopLogLevelRequest();

 private:
  SessionInfo session_info_;
  SessionStateCallback state_callback_ = nullptr;
  void* state_callback_user_ = nullptr;
  Json::Value report_{Json::objectValue};

  // Taken by the session-side calls only; the request's thread never takes it, so joining
  // that thread under it cannot deadlock.
  std::mutex log_level_mutex_;
  std::unique_ptr<AsyncHttpRequest> log_level_request_;  // guarded by log_level_mutex_
  LogLevelRequestPacer log_level_pacer_;                 // guarded by log_level_mutex_
};

}  // namespace ostrel

#endif  // ENGINE_TRANSPORT_SDK_BASE_SDK_INTERNAL_H_
