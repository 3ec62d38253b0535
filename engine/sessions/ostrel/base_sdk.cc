/*
 * Keeps the identity of one session in step between the session and its schedule, reached through
 * two pointers that may each be null. Setters skip a side that is absent, and getters then answer
 * with a default id or an empty text.
 */
#include "engine/sessions/ostrel/base_sdk.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/sessions/ostrel/session_id.h"
#include "engine/transport/common/stream_id.h"
#include "engine/transport/log/log.h"
#include "engine/transport/sdk/base_schedule.h"
#include "engine/transport/sdk/base_sdk_internal.h"

namespace ostrel {
namespace {

void CopyText(char* out, const std::string& text) {
  // At most 255 characters are copied, leaving room for the terminator: a text of 300 loses its
  // last 45.
  const size_t length = std::min(text.size(), BaseSDK::kTextSize - 1);
  std::memcpy(out, text.data(), length);
  out[length] = '\0';
}

}  // namespace

BaseSDK::BaseSDK() = default;

BaseSDK::BaseSDK(const BaseSDK& other) {
  *this = other;
}

BaseSDK& BaseSDK::operator=(const BaseSDK& other) {
  // Copies share both objects, which works because the destructor deletes neither.
  session_ = other.session_;
  schedule_ = other.schedule_;
  std::memcpy(session_id_, other.session_id_, sizeof(session_id_));
  std::memcpy(stream_id_, other.stream_id_, sizeof(stream_id_));
  return *this;
}

BaseSDK::~BaseSDK() {
  OSTREL_LOGI("~BaseSDK()");
}

const char* BaseSDK::GetStreamId() {
  const StreamId id = session_ != nullptr ? session_->session_info().stream_id : StreamId();
  id.ToHex(stream_id_);
  return stream_id_;
}

int BaseSDK::SetStreamId(const char* text) {
  if (session_ == nullptr || text == nullptr)
    return 0;
  // Only the session's identity changes here; RTPDownload's override also carries the id to the
  // schedule.
  return session_->mutable_session_info()->stream_id.FromString(text);
}

void BaseSDK::UpdateSessionId() {
  // The id is made once and then handed out, so this object, the session and the schedule hold the
  // same one.
  const std::string id = MakeSessionId();
  CopyText(session_id_, id);
  if (session_ != nullptr)
    session_->mutable_session_info()->session_id = id;
  if (schedule_ != nullptr)
    schedule_->mutable_session_info()->session_id = id;
}

const char* BaseSDK::GetStreamAlias() {
  return schedule_ != nullptr ? schedule_->session_info().alias.c_str() : "";
}

int BaseSDK::SetQapiUrl(const char* url) {
  if (schedule_ != nullptr)
    schedule_->SetHost(url);
  return 0;
}

const char* BaseSDK::GetQapiUrl() {
  return schedule_ != nullptr ? schedule_->host().c_str() : "";
}

int BaseSDK::SetUserAgent(const char* user_agent) {
  if (user_agent == nullptr)
    return 0;
  if (schedule_ != nullptr)
    schedule_->mutable_session_info()->user_agent = user_agent;
  if (session_ != nullptr)
    session_->mutable_session_info()->user_agent = user_agent;
  return 0;
}

}  // namespace ostrel
