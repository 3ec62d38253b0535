#ifndef PLATFORM_WINSTUB_EVENT_OBJECT_H_
#define PLATFORM_WINSTUB_EVENT_OBJECT_H_

#include <vector>

#include "platform/winstub/kernel_object.h"

namespace winstub {

// An unnamed event of this process. A manual-reset event stays signalled until it is reset
// and releases every waiter; an auto-reset event releases one waiter and turns unsignalled
// again by that. Waits time out by the current wait clock (wait_clock.h).
class EventObject : public KernelObject {
 public:
  EventObject(bool manual_reset, bool initially_signalled);

  DWORD Wait(DWORD timeout_ms) override;
  void Set();
  void Reset();

  // WAIT_OBJECT_0 + the index of the lowest signalled event, or with `wait_all` WAIT_OBJECT_0
  // once all are signalled at the same moment (all are then taken together); WAIT_TIMEOUT
  // when `timeout_ms` passes first. The caller keeps the events alive.
  static DWORD WaitForEvents(const std::vector<EventObject*>& events,
                             bool wait_all,
                             DWORD timeout_ms);

 private:
  // Require the events lock.
  bool signalled() const { return signalled_; }
  void Take();

  const bool manual_reset_;
  bool signalled_;  // guarded by the process-wide events lock (event_object.cc)
};

}  // namespace winstub

#endif  // PLATFORM_WINSTUB_EVENT_OBJECT_H_
