// When the living publish session sends its counter report: once per interval, counted from the
// first check after a (re)start. An interval of 0 or below switches the report off (a zero
// interval has no periods to count).
#ifndef ENGINE_SESSIONS_UPLOAD_COUNTER_REPORT_PACER_H_
#define ENGINE_SESSIONS_UPLOAD_COUNTER_REPORT_PACER_H_

#include <cstdint>
#include <optional>

namespace ostrel {

class CounterReportPacer {
 public:
  // True when `now_ms` lies in a later period than the last report's.
  bool IsDue(int64_t now_ms, int64_t interval_ms);
  // The earliest time IsDue can be true again; `now_ms` when counting has not begun, nothing
  // while the report is off.
  std::optional<int64_t> NextDueMs(int64_t now_ms, int64_t interval_ms) const;
  // Starts counting afresh (at a reconnect).
  void Reset();

 private:
  int64_t index_ = -1;
  int64_t start_ms_ = 0;
};

}  // namespace ostrel

#endif  // ENGINE_SESSIONS_UPLOAD_COUNTER_REPORT_PACER_H_
