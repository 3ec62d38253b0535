// The local calendar time of the moment, as the schedule requests put it into their URLs.
#ifndef ENGINE_SESSIONS_COMMON_LOCAL_TIME_NOW_H_
#define ENGINE_SESSIONS_COMMON_LOCAL_TIME_NOW_H_

#include <ctime>

namespace ostrel {

std::tm LocalTimeNow();

}  // namespace ostrel

#endif  // ENGINE_SESSIONS_COMMON_LOCAL_TIME_NOW_H_
