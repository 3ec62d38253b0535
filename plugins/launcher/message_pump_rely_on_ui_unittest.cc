#include "plugins/launcher/message_pump_rely_on_ui.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "base/bind.h"
#include "base/location.h"
#include "base/message_loop/message_loop.h"
#include "base/test/simple_test_tick_clock.h"
#include "base/threading/thread.h"
#include "base/time/time.h"
#include "gtest/gtest.h"
#include "platform/winstub/message_pump.h"
#include "plugins/launcher/plugin_module.h"
#include "plugins/launcher/ui_message_loop.h"

namespace launcher {
namespace {

using base::TimeDelta;
using base::TimeTicks;

// Stands for the message loop: counts what the pump asks of it.
class CountingDelegate : public base::MessagePump::Delegate {
 public:
  bool DoWork() override {
    ++work_calls;
    if (work.empty()) return false;
    ran.push_back(work.front());
    work.pop_front();
    return true;
  }
  bool DoDelayedWork(TimeTicks* next_delayed_work_time) override {
    ++delayed_calls;
    *next_delayed_work_time = next_delayed;
    return false;
  }
  bool DoIdleWork() override {
    ++idle_calls;
    return false;
  }

  std::deque<int> work;
  std::vector<int> ran;
  TimeTicks next_delayed;
  int work_calls = 0;
  int delayed_calls = 0;
  int idle_calls = 0;
};

// The browser's loop, as far as a test on this thread needs it: waits (bounded) for the
// window-message queue and dispatches what waits there once.
size_t DispatchWhenReady(int wait_ms = 5000) {
  pollfd entry = {winstub::GetMessageQueueFd(), POLLIN, 0};
  if (::poll(&entry, 1, wait_ms) <= 0) return 0;
  return winstub::DispatchPendingMessages();
}

UINT_PTR TimerId(const MessagePumpRelyOnUI& pump) { return reinterpret_cast<UINT_PTR>(&pump); }

TEST(MessagePumpRelyOnUITest, TimerPeriods) {
  const TimeTicks now = TimeTicks::FromInternalValue(1000000);
  struct Case {
    int64_t due_us;
    UINT period;
  };
  const Case cases[] = {
      {3000, 10},   {0, 10},      {-5000, 10},   {9999, 10},     {10000, 10},
      {10001, 11},  {25200, 26},  {1000000, 1000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MessagePumpRelyOnUI::TimerPeriodMs(now + TimeDelta::FromMicroseconds(c.due_us), now),
              c.period)
        << c.due_us;
  }
}

TEST(MessagePumpRelyOnUITest, DelayedWorkSetsOneTimerThatAReschedulingReplaces) {
  base::SimpleTestTickClock clock;
  clock.Advance(TimeDelta::FromSeconds(100));
  MessagePumpRelyOnUI pump(&clock);
  CountingDelegate delegate;
  pump.Run(&delegate);
  EXPECT_EQ(winstub::TimerPeriodForTesting(pump.window(), TimerId(pump)), std::nullopt);
  pump.ScheduleDelayedWork(clock.NowTicks() + TimeDelta::FromMilliseconds(3));
  EXPECT_EQ(winstub::TimerPeriodForTesting(pump.window(), TimerId(pump)), 10u);
  pump.ScheduleDelayedWork(clock.NowTicks() + TimeDelta::FromMicroseconds(25200));
  EXPECT_EQ(winstub::TimerPeriodForTesting(pump.window(), TimerId(pump)), 26u);
  pump.ScheduleDelayedWork(clock.NowTicks() - TimeDelta::FromSeconds(1));
  EXPECT_EQ(winstub::TimerPeriodForTesting(pump.window(), TimerId(pump)), 10u);

  // The timer fires once: the delegate runs its delayed work and names the next due time,
  // for which the timer is set again; without one the timer stays off.
  delegate.next_delayed = clock.NowTicks() + TimeDelta::FromMilliseconds(50);
  ASSERT_EQ(DispatchWhenReady(), 1u);
  EXPECT_EQ(delegate.delayed_calls, 1);
  EXPECT_EQ(winstub::TimerPeriodForTesting(pump.window(), TimerId(pump)), 50u);
  delegate.next_delayed = TimeTicks();
  ASSERT_EQ(DispatchWhenReady(), 1u);
  EXPECT_EQ(delegate.delayed_calls, 2);
  EXPECT_EQ(winstub::TimerPeriodForTesting(pump.window(), TimerId(pump)), std::nullopt);
  EXPECT_EQ(delegate.work_calls, 0);
  EXPECT_EQ(delegate.idle_calls, 0);
}

TEST(MessagePumpRelyOnUITest, EachWorkMessageRunsOneTaskAndPostsTheNextIdleWorkNever) {
  MessagePumpRelyOnUI pump;
  CountingDelegate delegate;
  pump.Run(&delegate);
  for (int i = 0; i < 1000; ++i) delegate.work.push_back(i);
  std::thread other([&] {
    for (int i = 0; i < 1000; ++i) pump.ScheduleWork();
  });
  other.join();
  EXPECT_EQ(winstub::CountQueuedMessagesForTesting(pump.window()), 1u);
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(DispatchWhenReady(), 1u);
    EXPECT_EQ(delegate.ran.size(), static_cast<size_t>(i + 1));
    EXPECT_EQ(winstub::CountQueuedMessagesForTesting(pump.window()), 1u);
  }
  // The last one finds nothing more and posts nothing.
  ASSERT_EQ(DispatchWhenReady(), 1u);
  EXPECT_EQ(winstub::CountQueuedMessagesForTesting(pump.window()), 0u);
  EXPECT_EQ(delegate.work_calls, 1001);
  EXPECT_EQ(delegate.idle_calls, 0);
}

TEST(MessagePumpRelyOnUITest, WorkMessagesThatAreNotThePumpsOwnAreLeftAlone) {
  MessagePumpRelyOnUI pump;
  CountingDelegate delegate;
  delegate.work.push_back(1);
  pump.Run(&delegate);
  ASSERT_TRUE(PostMessageW(pump.window(), MessagePumpRelyOnUI::kWorkMessage, 0, 0));
  ASSERT_TRUE(PostMessageW(pump.window(), WM_TIMER, 12345, 0));
  ASSERT_EQ(DispatchWhenReady(), 2u);
  EXPECT_EQ(delegate.work_calls, 0);
  EXPECT_EQ(delegate.delayed_calls, 0);
}

// Message windows are found across processes, and another test process may hold a pump at the
// same address (so of the same class name); only this process's window of the class counts.
HWND OwnMessageWindowOfClass(const std::u16string& class_name) {
  for (HWND window = FindWindowExW(HWND_MESSAGE, nullptr, class_name.c_str(), nullptr); window;
       window = FindWindowExW(HWND_MESSAGE, window, class_name.c_str(), nullptr)) {
    DWORD process_id = 0;
    GetWindowThreadProcessId(window, &process_id);
    if (process_id == static_cast<DWORD>(::getpid())) return window;
  }
  return nullptr;
}

TEST(MessagePumpRelyOnUITest, EveryPumpHasAWindowClassOfItsOwn) {
  auto first = std::make_unique<MessagePumpRelyOnUI>();
  auto second = std::make_unique<MessagePumpRelyOnUI>();
  char expected[64];
  std::snprintf(expected, sizeof(expected), "Dravu_MessagePumpWindow_%p",
                static_cast<void*>(first.get()));
  EXPECT_EQ(std::string(first->class_name().begin(), first->class_name().end()), expected);
  EXPECT_NE(first->class_name(), second->class_name());
  EXPECT_EQ(OwnMessageWindowOfClass(first->class_name()), first->window());
  EXPECT_EQ(OwnMessageWindowOfClass(second->class_name()), second->window());
  const std::u16string gone = first->class_name();
  first.reset();
  EXPECT_EQ(OwnMessageWindowOfClass(gone), nullptr);
  // Its class is free again.
  WNDCLASSEXW window_class = {};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = &DefWindowProcW;
  window_class.lpszClassName = gone.c_str();
  EXPECT_NE(RegisterClassExW(&window_class), 0);
  EXPECT_TRUE(UnregisterClassW(gone.c_str(), nullptr));
}

// The UI loop of a plug-in module, as the launcher makes it on the browser's UI thread.
class UILoopTest : public ::testing::Test {
 protected:
  UILoopTest() : module_(std::make_unique<PluginModule>()), loop_(EnsureUIMessageLoop()) {}
  // The module's unload deletes the loop.
  ~UILoopTest() override { module_.reset(); }

  std::unique_ptr<PluginModule> module_;
  MessageLoop* const loop_;
};

void Append(std::vector<int>* out, int value) { out->push_back(value); }

void PostBurst(scoped_refptr<base::MessageLoopProxy> to, std::vector<int>* out) {
  for (int i = 0; i < 1000; ++i) to->PostTask(FROM_HERE, base::Bind(&Append, out, i));
}

void NoteTime(TimeTicks* at) { *at = TimeTicks::Now(); }

TEST_F(UILoopTest, ABurstFromAnotherThreadLeavesOneWorkMessageAndRunsInOrder) {
  ASSERT_EQ(MessageLoop::current(), loop_);
  EXPECT_EQ(EnsureUIMessageLoop(), loop_);
  std::vector<int> ran;
  {
    // The UI thread is busy (it does not dispatch) while the IPC thread posts.
    base::Thread ipc("IPCThread");
    ASSERT_TRUE(ipc.Start());
    ipc.PostTask(FROM_HERE, base::Bind(&PostBurst, loop_->message_loop_proxy(), &ran));
    ipc.Stop();
  }
  // Each dispatch handles what was queued when it began: one work message each time, which
  // ran one task and posted the next.
  for (size_t i = 0; i < 1000; ++i) {
    ASSERT_EQ(DispatchWhenReady(), 1u);
    ASSERT_EQ(ran.size(), i + 1);
  }
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(ran[i], i);
}

TEST_F(UILoopTest, NoDelayedTaskRunsSoonerThanTenMilliseconds) {
  TimeTicks ran;
  const TimeTicks posted = TimeTicks::Now();
  loop_->PostDelayedTask(FROM_HERE, base::Bind(&NoteTime, &ran),
                         TimeDelta::FromMilliseconds(1));
  for (int i = 0; i < 100 && ran.is_null(); ++i) DispatchWhenReady();
  ASSERT_FALSE(ran.is_null());
  EXPECT_GE((ran - posted).InMicroseconds(), 10000);
}

}  // namespace
}  // namespace launcher
