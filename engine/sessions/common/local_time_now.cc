/*
 * Converts the current system time with localtime_r, which needs no shared result buffer.
 */
#include "engine/sessions/common/local_time_now.h"

namespace ostrel {

std::tm LocalTimeNow() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

}  // namespace ostrel
