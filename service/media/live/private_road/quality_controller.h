// Watches the private sender once a second on the main loop and, every third second, tells the
// live event handler the drop level of a decision over those three seconds
// (QualityControllerCore). One timer drives both, so each decision sees exactly the three
// samples before it; two timers due at the same moment would run in either order.
#ifndef SERVICE_MEDIA_LIVE_PRIVATE_ROAD_QUALITY_CONTROLLER_H_
#define SERVICE_MEDIA_LIVE_PRIVATE_ROAD_QUALITY_CONTROLLER_H_

#include <cstdint>

#include "base/threading/thread_checker.h"
#include "base/timer/timer.h"
#include "service/media/live/private_road/quality_controller_core.h"
#include "service/media/live_event_handler.h"

namespace media {

class QualityController {
 public:
  // What the controller observes of its sender, read on the main thread at each tick.
  class Source {
   public:
    virtual float SendRate() const = 0;    // KiB/s over the last second
    virtual float EncodeRate() const = 0;  // KiB/s over the last second
    virtual int64_t QueuedSpanMs() const = 0;

   protected:
    ~Source() = default;
  };

  explicit QualityController(LiveEventHandler* event_handler);
  // Stops the timer.
  ~QualityController();
  QualityController(const QualityController&) = delete;
  QualityController& operator=(const QualityController&) = delete;

  // Starts the timer anew; `source` must outlive it.
  void Start(const Source* source);
  void Stop();
  bool IsRunning() const;
  // The sender's queue was emptied (its connection lost, the live stopped or started again):
  // what the last decision asked of the encoder was for a queue that is gone, so the encoder
  // drops nothing until the next decision weighs what is queued then.
  void OnQueueEmptied();

 private:
  void OnSecond();
  void Decide();

  LiveEventHandler* const event_handler_;
  const Source* source_ = nullptr;
  QualityControllerCore core_;
  base::RepeatingTimer<QualityController> timer_;
  int seconds_since_decision_ = 0;
  // What the event handler was told last.
  int32_t level_ = 0;
  base::ThreadChecker thread_checker_;
};

}  // namespace media

#endif  // SERVICE_MEDIA_LIVE_PRIVATE_ROAD_QUALITY_CONTROLLER_H_
