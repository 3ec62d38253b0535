// What the play and the publish schedule have in common: the session's identity as the
// schedule learns it, the live-API host it asks, the report object its reports are built in,
// and the state callback the play schedule posts through.
#ifndef ENGINE_TRANSPORT_SDK_BASE_SCHEDULE_H_
#define ENGINE_TRANSPORT_SDK_BASE_SCHEDULE_H_

#include <string>

#include "engine/transport/sdk/session_info.h"
#include "json/value.h"

namespace ostrel {

class BaseSchedule {
 public:
  // The host is the deployment's live-API host, without a scheme; the user agent "ostrel 1.0".
  BaseSchedule();
  // Virtual so that a schedule owned through this base is destroyed whole.
  virtual ~BaseSchedule();
  BaseSchedule(const BaseSchedule&) = delete;
  BaseSchedule& operator=(const BaseSchedule&) = delete;

  // Replaces the host when `host` is not null; returns 0.
  virtual int SetHost(const char* host);

  // Starts the report object afresh with the string members "session_id", "user_agent",
  // "app_id", "streamid" (`stream_id`) and "alias", taken from the session identity.
  void FillReportBase(const std::string& stream_id);

  // Copies the report object into `out`, first filling it (FillReportBase with the identity's
  // stream id) when it has no members yet.
  void GetReport(Json::Value* out);

  const std::string& host() const { return host_; }
  const SessionInfo& session_info() const { return session_info_; }
  SessionInfo* mutable_session_info() { return &session_info_; }
  const Json::Value& report() const { return report_; }
  Json::Value* mutable_report() { return &report_; }
  SessionStateCallback state_callback() const { return state_callback_; }
  void* state_callback_user() const { return state_callback_user_; }

 protected:
  void set_state_callback(SessionStateCallback callback, void* user) {
    state_callback_ = callback;
    state_callback_user_ = user;
  }

 private:
  SessionInfo session_info_;
  std::string host_;
  Json::Value report_;
  SessionStateCallback state_callback_ = nullptr;
  void* state_callback_user_ = nullptr;
};

}  // namespace ostrel

#endif  // ENGINE_TRANSPORT_SDK_BASE_SCHEDULE_H_
