// Session ids: 32 lower-case hex digits naming one Init of a play or publish session in every
// request and report.
#ifndef ENGINE_SESSIONS_OSTREL_SESSION_ID_H_
#define ENGINE_SESSIONS_OSTREL_SESSION_ID_H_

#include <string>

namespace ostrel {

inline constexpr size_t kSessionIdLength = 32;

// Seeds the project's random source with the current time in seconds plus the process's
// processor time, then writes eight 15-bit draws as four hex digits each, so every group starts
// with a digit from 0 to 7.
std::string MakeSessionId();

}  // namespace ostrel

#endif  // ENGINE_SESSIONS_OSTREL_SESSION_ID_H_
