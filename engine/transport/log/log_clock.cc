// The local time the log stamps its lines and file names with.
#include <time.h>

#include <atomic>

#include "engine/transport/log/log_internal.h"

namespace ostrel {

namespace {

bool ReadSystemLocalTime(LogLocalTime* out) {
  struct timespec now;
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
  struct tm local;
  if (localtime_r(&now.tv_sec, &local) == nullptr) return false;
  out->year = local.tm_year + 1900;
  out->month = local.tm_mon + 1;
  out->day = local.tm_mday;
  out->hour = local.tm_hour;
  out->minute = local.tm_min;
  out->second = local.tm_sec;
  out->millisecond = static_cast<int>(now.tv_nsec / 1000000);
  return true;
}

// Read by every logging thread; a plain function pointer, so constant-initialised and never
// destroyed.
std::atomic<LocalTimeFn> g_clock{&ReadSystemLocalTime};

}  // namespace

bool ReadLogLocalTime(LogLocalTime* out) {
  return g_clock.load(std::memory_order_acquire)(out);
}

void SetLogClockForTesting(LocalTimeFn clock) {
  g_clock.store(clock != nullptr ? clock : &ReadSystemLocalTime, std::memory_order_release);
}

}  // namespace ostrel
