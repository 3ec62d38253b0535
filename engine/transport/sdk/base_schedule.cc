#include "engine/transport/sdk/base_schedule.h"

#include "engine/transport/log/log.h"
#include "engine/transport/util/process_settings.h"

namespace ostrel {

BaseSchedule::BaseSchedule()
    : host_(GetDeploymentSetting(DeploymentSetting::kLiveApiHost)) {
  session_info_.user_agent = kScheduleUserAgent;
}

BaseSchedule::~BaseSchedule() { OSTREL_LOGI("~BaseSchedule()"); }

int BaseSchedule::SetHost(const char* host) {
  if (host != nullptr) host_ = host;
  return 0;
}

void BaseSchedule::FillReportBase(const std::string& stream_id) {
  // A fresh object rather than clear(): members can only be written into an object, and a
  // derived schedule may have left any kind of value here.
  report_ = Json::Value(Json::objectValue);
  report_["session_id"] = session_info_.session_id;
  report_["user_agent"] = session_info_.user_agent;
  report_["app_id"] = session_info_.app_id;
  report_["streamid"] = stream_id;
  report_["alias"] = session_info_.alias;
}

void BaseSchedule::GetReport(Json::Value* out) {
  if (report_.size() == 0) FillReportBase(session_info_.stream_id.ToString());
  *out = report_;
}

}  // namespace ostrel
