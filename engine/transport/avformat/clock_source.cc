/*
 * Turns the system's monotonic and real-time clocks into the two units ClockSource promises.
 */
#include "engine/transport/avformat/clock_source.h"

#include <time.h>

namespace avformat {
namespace {

class SystemClockSource : public ClockSource {
 public:
  uint32_t TimerMs() override {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Summed in 64 bits, so only the final cast drops high bits: 4294967301 ms becomes 5.
    const uint64_t ms =
        static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);  // the counter wraps like the platform timer it replaces
  }

  uint64_t SystemFileTime() override {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // A second is 10,000,000 units; 250,000,000 ns add 2,500,000.
    return kFileTimeOfUnixEpoch + static_cast<uint64_t>(now.tv_sec) * 10000000u +
           static_cast<uint64_t>(now.tv_nsec) / 100u;
  }
};

}  // namespace

ClockSource* GetSystemClockSource() {
  // Initialisation of a static local runs once even when several threads call first.
  static SystemClockSource* const source = new SystemClockSource();
  return source;
}

}  // namespace avformat
