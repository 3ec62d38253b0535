#include "engine/transport/avformat/clock.h"

#include <atomic>

#include "engine/transport/avformat/windows_real_time_clock.h"

namespace avformat {

Clock* GetRealTimeClock() {
  // Constant-initialised, so it is usable from any static constructor; the instance is left
  // alive at exit on purpose because sessions may still read it while the process ends.
  static std::atomic<Clock*> shared_clock{nullptr};
  Clock* current = shared_clock.load(std::memory_order_acquire);
  if (current != nullptr)
    return current;
  Clock* created = new WindowsRealTimeClock();
  if (shared_clock.compare_exchange_strong(current, created, std::memory_order_acq_rel,
                                           std::memory_order_acquire)) {
    return created;
  }
  delete created;  // another thread installed its clock first
  return current;
}

}  // namespace avformat
