// A UI loop for the test's thread whose pump counts the wake-ups that posts ask for and runs
// nothing by itself: the test runs the queued tasks when it chooses (RunQueued). So a test can
// tell a post that woke the thread from one that only queued its task.
#ifndef SERVICE_MEDIA_ENCODER_TEST_WAKE_COUNTING_PUMP_H_
#define SERVICE_MEDIA_ENCODER_TEST_WAKE_COUNTING_PUMP_H_

#include <atomic>
#include <memory>

#include "base/message_loop/message_loop.h"
#include "base/message_loop/message_pump.h"
#include "base/run_loop.h"

namespace media {
namespace test {

class WakeCountingPump final : public base::MessagePump {
 public:
  void Run(Delegate* delegate) override {
    if (!delegate_) delegate_ = delegate;
  }
  void Quit() override {}
  void ScheduleWork() override { wakes_.fetch_add(1); }
  void ScheduleDelayedWork(const base::TimeTicks& /*time*/) override {}

  int wakes() const { return wakes_.load(); }
  // Runs every task queued now, and what they queue.
  void RunQueued() {
    while (delegate_ && delegate_->DoWork()) {
    }
  }

 private:
  Delegate* delegate_ = nullptr;
  std::atomic<int> wakes_{0};
};

// The test thread's loop with a WakeCountingPump; made before anything that keeps the loop's
// proxy.
class WakeCountingLoop {
 public:
  WakeCountingLoop() {
    base::MessageLoop::InitMessagePumpForUIFactory(&MakePump);
    loop_ = std::make_unique<base::MessageLoopForUI>();
    pump_ = last_pump_;
    base::MessageLoop::InitMessagePumpForUIFactory(nullptr);
    base::RunLoop().Run();  // Attaches the loop to the pump and returns.
  }
  WakeCountingLoop(const WakeCountingLoop&) = delete;
  WakeCountingLoop& operator=(const WakeCountingLoop&) = delete;

  WakeCountingPump* pump() const { return pump_; }

 private:
  static base::MessagePump* MakePump() { return last_pump_ = new WakeCountingPump; }
  static inline WakeCountingPump* last_pump_ = nullptr;

  std::unique_ptr<base::MessageLoopForUI> loop_;
  WakeCountingPump* pump_ = nullptr;
};

}  // namespace test
}  // namespace media

#endif  // SERVICE_MEDIA_ENCODER_TEST_WAKE_COUNTING_PUMP_H_
