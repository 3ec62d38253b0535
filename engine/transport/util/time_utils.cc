/*
 * Implements the loops' sleep and the wall-clock reading, both in whole milliseconds.
 */
#include "engine/transport/util/time_utils.h"

#include <chrono>
#include <thread>

namespace ostrel {

void SleepMicroseconds(int microseconds) {
  int milliseconds = SleepMillisecondsFor(microseconds);
  // Zero covers requests from -999 to 999 microseconds, which return without giving up the thread.
  if (milliseconds <= 0) return;
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

TimeOfDay GetTimeOfDay() {
  int64_t milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
  TimeOfDay time;
  time.seconds = static_cast<int32_t>(milliseconds / 1000);
  // For example, 1234567 ms becomes 1234 seconds and 567000 microseconds.
  time.microseconds = static_cast<int32_t>(milliseconds % 1000) * 1000;
  return time;
}

}  // namespace ostrel
