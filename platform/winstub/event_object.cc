#include "platform/winstub/event_object.h"

#include <condition_variable>
#include <mutex>

#include "platform/winstub/sync_api.h"
#include "platform/winstub/wait_clock.h"

namespace winstub {
namespace {

// One lock and one condition for every event of the process: a wait on several events then
// sees them all at one moment, and a set wakes whoever may be waiting for it. The events of a
// process are few (capture stop and packet signals), so waking every waiter costs little.
struct EventsState {
  std::mutex lock;
  std::condition_variable changed;
};

EventsState& State() {
  static EventsState* state = new EventsState();  // events may be set during exit
  return *state;
}

}  // namespace

EventObject::EventObject(bool manual_reset, bool initially_signalled)
    : manual_reset_(manual_reset), signalled_(initially_signalled) {}

DWORD EventObject::Wait(DWORD timeout_ms) {
  return WaitForEvents({this}, false, timeout_ms);
}

void EventObject::Set() {
  EventsState& state = State();
  {
    std::lock_guard<std::mutex> hold(state.lock);
    signalled_ = true;
  }
  state.changed.notify_all();
}

void EventObject::Reset() {
  std::lock_guard<std::mutex> hold(State().lock);
  signalled_ = false;
}

void EventObject::Take() {
  if (!manual_reset_)
    signalled_ = false;
}

DWORD EventObject::WaitForEvents(const std::vector<EventObject*>& events,
                                 bool wait_all,
                                 DWORD timeout_ms) {
  EventsState& state = State();
  WaitClock& clock = CurrentWaitClock();
  const bool forever = timeout_ms == INFINITE;
  std::unique_lock<std::mutex> hold(state.lock);
  const std::int64_t deadline = clock.NowMs() + (forever ? 0 : timeout_ms);
  for (;;) {
    if (wait_all) {
      bool all = true;
      for (EventObject* event : events)
        all = all && event->signalled();
      if (all) {
        for (EventObject* event : events)
          event->Take();
        return WAIT_OBJECT_0;
      }
    } else {
      for (std::size_t i = 0; i < events.size(); ++i) {
        if (events[i]->signalled()) {
          events[i]->Take();
          return WAIT_OBJECT_0 + static_cast<DWORD>(i);
        }
      }
    }
    if (forever) {
      state.changed.wait(hold);
    } else if (clock.NowMs() >= deadline) {
      return WAIT_TIMEOUT;
    } else {
      clock.WaitUntil(state.changed, hold, deadline);
    }
  }
}

}  // namespace winstub
