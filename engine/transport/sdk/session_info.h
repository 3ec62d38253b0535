// The identity of one stream session, kept alike by the sessions and by their schedules, and the
// state callback type both post their events through.
#ifndef ENGINE_TRANSPORT_SDK_SESSION_INFO_H_
#define ENGINE_TRANSPORT_SDK_SESSION_INFO_H_

#include <string>

#include "engine/transport/common/stream_id.h"

namespace ostrel {

// The user agent a session starts with; its schedule replaces it with kScheduleUserAgent.
inline constexpr char kSessionUserAgent[] = "app";
inline constexpr char kScheduleUserAgent[] = "ostrel 1.0";

struct SessionInfo {
  // Filled with a new id by the session classes.
  std::string session_id;
  std::string app_id;
  // The stream alias.
  std::string alias;
  StreamId stream_id;
  std::string user_agent = kSessionUserAgent;
};

// (state, message bytes, message length, user value). Sessions and schedules store one with its
// user value and call it from their own threads; the host registers it before they run.
using SessionStateCallback = void (*)(int state, const char* message, int length, void* user);

}  // namespace ostrel

#endif  // ENGINE_TRANSPORT_SDK_SESSION_INFO_H_
