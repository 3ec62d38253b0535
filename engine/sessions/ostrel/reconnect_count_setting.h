// The process-wide reconnect count a host may set. Kept for hosts that set it; no session
// reads it.
#ifndef ENGINE_SESSIONS_OSTREL_RECONNECT_COUNT_SETTING_H_
#define ENGINE_SESSIONS_OSTREL_RECONNECT_COUNT_SETTING_H_

#include "engine/ostrel_export.h"

namespace ostrel {

inline constexpr int kDefaultReconnectCountSetting = 3;

OSTREL_EXPORT void OAPISetReconnectCount(int count);
int GetReconnectCountSetting();

}  // namespace ostrel

#endif  // ENGINE_SESSIONS_OSTREL_RECONNECT_COUNT_SETTING_H_
