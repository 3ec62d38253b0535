// Extends a 32-bit millisecond counter to 64 bits.
//
// A reading is taken as later than the latest one seen when it lies less than half the
// counter's range ahead of it (modulo 2^32), else as earlier. So only a backwards jump of more
// than 2^31 ms counts as a wrap; a small step back, as when two threads' readings cross on the
// way in, is a step back and never adds 49.7 days. The state is one atomic 64-bit value updated
// by compare-exchange, so callers on any thread get consistent results and a wrap is counted
// exactly once. Readings must come at least once every 24.8 days, which every user of the
// engine's clock does many times a second.
#ifndef ENGINE_TRANSPORT_AVFORMAT_CLOCK_TIMER_UNWRAPPER_H_
#define ENGINE_TRANSPORT_AVFORMAT_CLOCK_TIMER_UNWRAPPER_H_

#include <atomic>
#include <cstdint>

namespace avformat {

class ClockTimerUnwrapper {
 public:
  // The first reading is then taken as it is (no wraps yet).
  ClockTimerUnwrapper() = default;
  // Starts from a known reading, which extends to itself.
  explicit ClockTimerUnwrapper(uint32_t first_reading) : latest_(first_reading) {}
  ClockTimerUnwrapper(const ClockTimerUnwrapper&) = delete;
  ClockTimerUnwrapper& operator=(const ClockTimerUnwrapper&) = delete;

  // The 64-bit value of `reading`. The latest value only moves forward; a reading slightly
  // behind it extends to a value slightly below it.
  int64_t Unwrap(uint32_t reading);

 private:
  static constexpr int64_t kUnseeded = -1;  // below every value that is ever stored

  std::atomic<int64_t> latest_{kUnseeded};  // shared across threads; compare-exchange only
};

}  // namespace avformat

#endif  // ENGINE_TRANSPORT_AVFORMAT_CLOCK_TIMER_UNWRAPPER_H_
