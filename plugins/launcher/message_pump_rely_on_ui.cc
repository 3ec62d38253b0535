#include "plugins/launcher/message_pump_rely_on_ui.h"

#include <cstdio>

#include "base/strings/utf_string_conversions.h"
#include "base/time/default_tick_clock.h"

namespace launcher {

namespace {

std::u16string ClassNameFor(const void* pump) {
  char name[64];
  std::snprintf(name, sizeof(name), "Dravu_MessagePumpWindow_%p", pump);
  return base::ASCIIToUTF16(name);
}

UINT_PTR TimerIdOf(const MessagePumpRelyOnUI* pump) { return reinterpret_cast<UINT_PTR>(pump); }

}  // namespace

MessagePumpRelyOnUI::MessagePumpRelyOnUI(const base::TickClock* clock)
    : clock_(clock ? clock : base::DefaultTickClock::GetInstance()),
      class_name_(ClassNameFor(this)) {
  // Every pump has its own class, so two plug-in modules in one browser never share one.
  WNDCLASSEXW window_class = {};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = &MessagePumpRelyOnUI::WndProc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = class_name_.c_str();
  window_class_ = RegisterClassExW(&window_class);
  window_ = CreateWindowExW(0, class_name_.c_str(), nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            window_class.hInstance, nullptr);
  if (window_) SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

MessagePumpRelyOnUI::~MessagePumpRelyOnUI() {
  if (window_) {
    KillTimer(window_, TimerIdOf(this));
    DestroyWindow(window_);
  }
  if (window_class_) UnregisterClassW(class_name_.c_str(), GetModuleHandleW(nullptr));
}

UINT MessagePumpRelyOnUI::TimerPeriodMs(base::TimeTicks due, base::TimeTicks now) {
  // The kit's rule: whole milliseconds rounded up (a time already passed is below the minimum).
  const int64_t delay_ms = (due - now).InMillisecondsRoundedUp();
  return static_cast<UINT>(delay_ms < kMinimumTimerMs ? kMinimumTimerMs
                           : delay_ms > UINT32_MAX    ? UINT32_MAX
                                                      : delay_ms);
}

void MessagePumpRelyOnUI::Run(Delegate* delegate) { DoRunLoop(delegate); }

void MessagePumpRelyOnUI::Quit() {
  // The browser's loop runs on; there is no run of ours to end.
}

void MessagePumpRelyOnUI::DoRunLoop(Delegate* delegate) {
  if (!delegate_) delegate_ = delegate;
}

void MessagePumpRelyOnUI::ScheduleWork() {
  if (have_work_.exchange(1)) return;  // A work message is on its way already.
  if (!PostMessageW(window_, kWorkMessage, reinterpret_cast<WPARAM>(this), 0))
    have_work_.exchange(0);
}

void MessagePumpRelyOnUI::ScheduleDelayedWork(const base::TimeTicks& delayed_work_time) {
  delayed_work_time_ = delayed_work_time;
  // Setting the timer again replaces the earlier one.
  SetTimer(window_, TimerIdOf(this), TimerPeriodMs(delayed_work_time, clock_->NowTicks()),
           nullptr);
}

void MessagePumpRelyOnUI::HandleWorkMessage() {
  have_work_.exchange(0);
  if (!delegate_) return;
  if (delegate_->DoWork()) ScheduleWork();
}

void MessagePumpRelyOnUI::HandleTimerMessage() {
  KillTimer(window_, TimerIdOf(this));
  if (!delegate_) return;
  delegate_->DoDelayedWork(&delayed_work_time_);
  if (!delayed_work_time_.is_null()) ScheduleDelayedWork(delayed_work_time_);
}

LRESULT CALLBACK MessagePumpRelyOnUI::WndProc(HWND window, UINT message, WPARAM wparam,
                                              LPARAM lparam) {
  auto* pump = reinterpret_cast<MessagePumpRelyOnUI*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Only the pump's own work messages and timer are taken, never a value someone else put in
  // a message.
  if (pump && wparam == reinterpret_cast<WPARAM>(pump)) {
    if (message == kWorkMessage) pump->HandleWorkMessage();
    if (message == WM_TIMER) pump->HandleTimerMessage();
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

base::MessagePump* CreateMessagePumpRelyOnUI() { return new MessagePumpRelyOnUI; }

}  // namespace launcher
