/*
 * Divides the time since the first check into whole intervals and says yes once per new period, so
 * several missed periods give one report.
 */
#include "engine/sessions/upload/counter_report_pacer.h"

namespace ostrel {

bool CounterReportPacer::IsDue(int64_t now_ms, int64_t interval_ms) {
  if (interval_ms <= 0) return false;
  if (start_ms_ == 0) start_ms_ = now_ms;
  const int64_t period = (now_ms - start_ms_) / interval_ms;
  if (period <= index_) return false;
  index_ = period;
  return true;
}

std::optional<int64_t> CounterReportPacer::NextDueMs(int64_t now_ms, int64_t interval_ms) const {
  if (interval_ms <= 0) return std::nullopt;
  if (start_ms_ == 0) return now_ms;
  return start_ms_ + (index_ + 1) * interval_ms;
}

void CounterReportPacer::Reset() {
  // Below period 0, so that the first check itself is due.
  index_ = -1;
  start_ms_ = 0;
}

}  // namespace ostrel
