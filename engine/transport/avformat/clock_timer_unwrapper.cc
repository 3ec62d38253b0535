#include "engine/transport/avformat/clock_timer_unwrapper.h"

namespace avformat {

int64_t ClockTimerUnwrapper::Unwrap(uint32_t reading) {
  int64_t latest = latest_.load(std::memory_order_acquire);
  for (;;) {
    int64_t extended;
    if (latest == kUnseeded) {
      extended = reading;
    } else {
      // The signed distance from the latest reading, modulo 2^32: within ±2^31 ms.
      const auto step = static_cast<int32_t>(reading - static_cast<uint32_t>(latest));
      extended = latest + step;
    }
    if (extended <= latest)
      return extended;
    if (latest_.compare_exchange_weak(latest, extended, std::memory_order_acq_rel,
                                      std::memory_order_acquire)) {
      return extended;
    }
    // Another thread moved the latest value: measure from the new one.
  }
}

}  // namespace avformat
