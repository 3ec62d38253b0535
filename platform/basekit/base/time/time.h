// Spans and monotonic instants in microseconds. Delayed tasks and timers count on a clock that
// never steps back, so the kit measures with CLOCK_MONOTONIC and never with the wall clock.
#ifndef BASE_TIME_TIME_H_
#define BASE_TIME_TIME_H_

#include <compare>
#include <cstdint>

namespace base {

// A signed span held as a whole number of microseconds. Arithmetic works directly on the 64-bit
// count, so factors and sums must keep the result within int64_t.
class TimeDelta {
 public:
  constexpr TimeDelta() = default;

  static constexpr TimeDelta FromHours(int64_t hours) {
    return TimeDelta(hours * kMicrosecondsPerHour);
  }
  static constexpr TimeDelta FromMinutes(int64_t minutes) {
    return TimeDelta(minutes * kMicrosecondsPerMinute);
  }
  static constexpr TimeDelta FromSeconds(int64_t seconds) {
    return TimeDelta(seconds * kMicrosecondsPerSecond);
  }
  static constexpr TimeDelta FromMilliseconds(int64_t ms) {
    return TimeDelta(ms * kMicrosecondsPerMillisecond);
  }
  static constexpr TimeDelta FromMicroseconds(int64_t us) { return TimeDelta(us); }
  // Pairs with ToInternalValue(): the raw count goes out and comes back unchanged.
  static constexpr TimeDelta FromInternalValue(int64_t us) { return TimeDelta(us); }

  constexpr int64_t ToInternalValue() const { return delta_; }
  // Integer division drops the fraction toward zero: 1,999,999 us gives 1 and -1,500,000 us gives
  // -1.
  constexpr int64_t InSeconds() const { return delta_ / kMicrosecondsPerSecond; }
  constexpr double InSecondsF() const {
    // The cast comes before the division, so the fraction survives: 1,500,000 us gives 1.5.
    return static_cast<double>(delta_) / kMicrosecondsPerSecond;
  }
  constexpr int64_t InMilliseconds() const { return delta_ / kMicrosecondsPerMillisecond; }
  constexpr double InMillisecondsF() const {
    return static_cast<double>(delta_) / kMicrosecondsPerMillisecond;
  }
  // Wake-ups computed from a delay must not come early, so waits round up.
  int64_t InMillisecondsRoundedUp() const;
  constexpr int64_t InMicroseconds() const { return delta_; }

  constexpr TimeDelta operator+(TimeDelta other) const { return TimeDelta(delta_ + other.delta_); }
  constexpr TimeDelta operator-(TimeDelta other) const { return TimeDelta(delta_ - other.delta_); }
  constexpr TimeDelta operator-() const { return TimeDelta(-delta_); }
  constexpr TimeDelta operator*(int64_t factor) const { return TimeDelta(delta_ * factor); }
  // The divisor must not be zero, and the quotient is cut toward zero: 10 us / 4 is 2 us.
  constexpr TimeDelta operator/(int64_t divisor) const { return TimeDelta(delta_ / divisor); }
  TimeDelta& operator+=(TimeDelta other) {
    delta_ += other.delta_;
    return *this;
  }
  TimeDelta& operator-=(TimeDelta other) {
    delta_ -= other.delta_;
    return *this;
  }
  // Compares the microsecond counts, so spans built from different units are equal when their
  // lengths are: 60 seconds equals one minute. The defaulted operator supplies == as well.
  constexpr auto operator<=>(const TimeDelta&) const = default;

  static constexpr int64_t kMicrosecondsPerMillisecond = 1000;
  static constexpr int64_t kMicrosecondsPerSecond = 1000 * kMicrosecondsPerMillisecond;
  static constexpr int64_t kMicrosecondsPerMinute = 60 * kMicrosecondsPerSecond;
  // Comes to 3,600,000,000, which is more than 32 bits hold; the constants are therefore int64_t
  // throughout.
  static constexpr int64_t kMicrosecondsPerHour = 60 * kMicrosecondsPerMinute;

 private:
  // Private and explicit, so a bare number cannot turn into a span without a From function that
  // names its unit.
  constexpr explicit TimeDelta(int64_t delta_us) : delta_(delta_us) {}

  int64_t delta_ = 0;
};

// A point on the monotonic clock. The null value (0) means "no time"; the pumps use it for
// "no delayed work".
class TimeTicks {
 public:
  constexpr TimeTicks() = default;

  static TimeTicks Now();
  static constexpr TimeTicks FromInternalValue(int64_t us) { return TimeTicks(us); }

  // Arithmetic gives null no special treatment: null plus 3 s is the instant 3,000,000 and no
  // longer null. Test for null before computing with an instant that may be unset.
  constexpr bool is_null() const { return ticks_ == 0; }
  constexpr int64_t ToInternalValue() const { return ticks_; }

  // The extra microsecond that Now() adds to each reading cancels out here.
  constexpr TimeDelta operator-(TimeTicks other) const {
    return TimeDelta::FromMicroseconds(ticks_ - other.ticks_);
  }
  constexpr TimeTicks operator+(TimeDelta delta) const {
    return TimeTicks(ticks_ + delta.InMicroseconds());
  }
  constexpr TimeTicks operator-(TimeDelta delta) const {
    return TimeTicks(ticks_ - delta.InMicroseconds());
  }
  TimeTicks& operator+=(TimeDelta delta) {
    ticks_ += delta.InMicroseconds();
    return *this;
  }
  TimeTicks& operator-=(TimeDelta delta) {
    ticks_ -= delta.InMicroseconds();
    return *this;
  }
  // Null sorts before each reading of Now(), so a search for the earliest time has to skip null
  // values first.
  constexpr auto operator<=>(const TimeTicks&) const = default;

 private:
  constexpr explicit TimeTicks(int64_t ticks_us) : ticks_(ticks_us) {}

  int64_t ticks_ = 0;
};

}  // namespace base

#endif  // BASE_TIME_TIME_H_
