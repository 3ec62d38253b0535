// The pump of the plug-in's UI message loop. The plug-in lives on the browser's UI thread,
// whose message loop belongs to the browser, yet the IPC thread must be able to post tasks to
// that thread. So this pump never runs a loop of its own: it keeps a hidden message-only
// window and lets the browser's loop deliver the window's messages, on which it runs the
// loop's work. Running the loop only attaches it to the pump and returns.
//
// Work arrives as message 0x401 (WM_USER + 1): at most one is outstanding at any time, and
// each runs one task and posts the next while more are queued. Delayed work arrives as
// WM_TIMER, never sooner than 10 ms after it was scheduled. Idle work never runs.
#ifndef PLUGINS_LAUNCHER_MESSAGE_PUMP_RELY_ON_UI_H_
#define PLUGINS_LAUNCHER_MESSAGE_PUMP_RELY_ON_UI_H_

#include <atomic>
#include <cstdint>
#include <string>

#include "base/message_loop/message_pump.h"
#include "base/time/tick_clock.h"
#include "base/time/time.h"
#include "platform/winstub/win32.h"

namespace launcher {

class MessagePumpRelyOnUI : public base::MessagePump {
 public:
  static constexpr UINT kWorkMessage = WM_USER + 1;
  // The shortest period of the delayed-work timer.
  static constexpr int64_t kMinimumTimerMs = 10;

  // On the UI thread; makes the window. `clock` (not owned) tells the time for delayed work;
  // null takes the system's.
  explicit MessagePumpRelyOnUI(const base::TickClock* clock = nullptr);
  // Destroys the window and unregisters its class.
  ~MessagePumpRelyOnUI() override;

  // The period of the timer for delayed work due at `due` when it is `now`: the delay in
  // whole milliseconds rounded up, but at least kMinimumTimerMs.
  static UINT TimerPeriodMs(base::TimeTicks due, base::TimeTicks now);

  HWND window() const { return window_; }
  const std::u16string& class_name() const { return class_name_; }

  // base::MessagePump:
  void Run(Delegate* delegate) override;
  void Quit() override;
  // Any thread.
  void ScheduleWork() override;
  // UI thread.
  void ScheduleDelayedWork(const base::TimeTicks& delayed_work_time) override;

 private:
  static LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  // Records the delegate of the first run; the browser's loop does the rest.
  void DoRunLoop(Delegate* delegate);
  void HandleWorkMessage();
  void HandleTimerMessage();

  const base::TickClock* const clock_;
  base::TimeTicks delayed_work_time_;
  // 1 while a work message is posted and not yet handled; changed only by exchange.
  std::atomic<int32_t> have_work_{0};
  Delegate* delegate_ = nullptr;
  std::u16string class_name_;
  ATOM window_class_ = 0;
  HWND window_ = nullptr;
};

// The factory each plug-in module installs for its UI loops.
base::MessagePump* CreateMessagePumpRelyOnUI();

}  // namespace launcher

#endif  // PLUGINS_LAUNCHER_MESSAGE_PUMP_RELY_ON_UI_H_
