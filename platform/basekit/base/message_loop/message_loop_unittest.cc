#include "base/message_loop/message_loop.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/bind.h"
#include "base/message_loop/message_loop_proxy.h"
#include "base/run_loop.h"
#include "base/synchronization/waitable_event.h"
#include "base/test/counted.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/simple_test_tick_clock.h"
#include "base/threading/thread.h"
#include "gtest/gtest.h"

namespace base {
namespace {

void Record(std::vector<std::string>* order, const std::string& name) { order->push_back(name); }

void QuitRunLoop(RunLoop* run_loop) { run_loop->Quit(); }

// The cross-thread cases run on every kind of loop: the default pump and the epoll pump of IO
// and UI loops wake differently.
class CrossThreadLoopTest : public ::testing::TestWithParam<MessageLoop::Type> {};

INSTANTIATE_TEST_SUITE_P(Pumps, CrossThreadLoopTest,
                         ::testing::Values(MessageLoop::TYPE_DEFAULT, MessageLoop::TYPE_IO,
                                           MessageLoop::TYPE_UI));

TEST_P(CrossThreadLoopTest, TasksOfEachPosterRunInPostingOrderAcrossThreads) {
  Thread consumer("consumer");
  ASSERT_TRUE(consumer.StartWithOptions(Thread::Options(GetParam(), 0)));
  constexpr int kPosters = 4;
  constexpr int kTasks = 500;
  // Written only on the consumer thread; read after Stop() joined it.
  std::vector<std::vector<int>> seen(kPosters);
  scoped_refptr<MessageLoopProxy> proxy = consumer.message_loop_proxy();
  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p) {
    posters.emplace_back([&, p] {
      for (int i = 0; i < kTasks; ++i) {
        proxy->PostTask(
            FROM_HERE,
            Bind([](std::vector<int>* out, int value) { out->push_back(value); }, &seen[p], i));
      }
    });
  }
  for (auto& poster : posters) poster.join();
  consumer.Stop();
  for (int p = 0; p < kPosters; ++p) {
    ASSERT_EQ(seen[p].size(), static_cast<size_t>(kTasks));
    for (int i = 0; i < kTasks; ++i) ASSERT_EQ(seen[p][i], i) << "poster " << p;
  }
}

// How long a test waits for a task that must run; nothing else wakes the loops of these tests,
// so a lost wake-up shows as this wait running out.
constexpr TimeDelta kMustRunWithin = TimeDelta::FromSeconds(20);

TEST_P(CrossThreadLoopTest, ATaskPostedWithoutAWakeUpRunsBeforeTheNextTaskWhichWakesTheLoop) {
  // Each round finds the loop asleep (or on its way to sleep) after the last: the task posted
  // without a wake-up lands in an empty queue, and the plain post after it must still wake the
  // loop, although the queue it lands in is not empty.
  Thread consumer("consumer");
  ASSERT_TRUE(consumer.StartWithOptions(Thread::Options(GetParam(), 0)));
  scoped_refptr<MessageLoopProxy> proxy = consumer.message_loop_proxy();
  const std::atomic<bool> not_awaited{false};
  constexpr int kRounds = 300;
  std::vector<int> order;  // written on the consumer thread, read after each round's wait
  WaitableEvent woken(false, false);
  for (int i = 0; i < kRounds; ++i) {
    ASSERT_TRUE(proxy->PostTaskWakingIf(
        FROM_HERE, Bind([](std::vector<int>* out, int value) { out->push_back(value); }, &order,
                        -i - 1),
        not_awaited));
    proxy->PostTask(FROM_HERE, Bind(
                                   [](std::vector<int>* out, int value, WaitableEvent* done) {
                                     out->push_back(value);
                                     done->Signal();
                                   },
                                   &order, i + 1, &woken));
    ASSERT_TRUE(woken.TimedWait(kMustRunWithin)) << "round " << i << ": the loop slept on";
  }
  consumer.Stop();
  ASSERT_EQ(order.size(), 2u * kRounds);
  for (int i = 0; i < kRounds; ++i) {
    EXPECT_EQ(order[2 * i], -i - 1);
    EXPECT_EQ(order[2 * i + 1], i + 1);
  }
}

TEST_P(CrossThreadLoopTest, APostThatTheLoopBeganToAwaitIsNotLeftAsleep) {
  // The loop's task says it awaits the post while the post is under way: the poster spins on
  // the task's start and posts at once, the task says so after a varying spin, so the post reads
  // the flag on either side of the store. A post that read "not awaited" must be in the queue
  // before the loop's next look, one that read "awaited" must wake it; nothing else wakes the
  // loop, so a post left asleep shows as the round's wait running out.
  Thread consumer("consumer");
  ASSERT_TRUE(consumer.StartWithOptions(Thread::Options(GetParam(), 0)));
  scoped_refptr<MessageLoopProxy> proxy = consumer.message_loop_proxy();
  std::atomic<bool> awaited{false};
  std::atomic<int> started{-1};
  WaitableEvent ran(false, false);
  constexpr int kRounds = 2000;
  for (int i = 0; i < kRounds; ++i) {
    proxy->PostTask(FROM_HERE, Bind(
                                   [](std::atomic<bool>* flag, std::atomic<int>* start,
                                      int round) {
                                     start->store(round);
                                     for (int n = 0; n < (round * 37) % 400; ++n)
                                       std::atomic_signal_fence(std::memory_order_seq_cst);
                                     flag->store(true);
                                   },
                                   &awaited, &started, i));
    const TimeTicks give_up = TimeTicks::Now() + kMustRunWithin;
    while (started.load() != i) ASSERT_LT(TimeTicks::Now(), give_up) << "round " << i;
    proxy->PostTaskWakingIf(FROM_HERE, Bind([](WaitableEvent* done) { done->Signal(); }, &ran),
                            awaited);
    ASSERT_TRUE(ran.TimedWait(kMustRunWithin)) << "round " << i << ": the loop slept on";
    awaited.store(false);
  }
  consumer.Stop();
}

TEST(MessageLoopTest, DelayedTasksRunByDueTimeThenPostingOrder) {
  MessageLoop loop;
  SimpleTestTickClock clock;
  loop.SetTickClockForTesting(&clock);
  std::vector<std::string> order;
  loop.PostDelayedTask(FROM_HERE, Bind(&Record, &order, "late"), TimeDelta::FromMilliseconds(30));
  loop.PostDelayedTask(FROM_HERE, Bind(&Record, &order, "soon1"), TimeDelta::FromMilliseconds(10));
  loop.PostDelayedTask(FROM_HERE, Bind(&Record, &order, "soon2"), TimeDelta::FromMilliseconds(10));
  loop.PostTask(FROM_HERE, Bind(&Record, &order, "now"));

  loop.RunUntilIdle();
  EXPECT_EQ(order, (std::vector<std::string>{"now"}));
  clock.Advance(TimeDelta::FromMilliseconds(9));
  loop.RunUntilIdle();
  EXPECT_EQ(order.size(), 1u);
  clock.Advance(TimeDelta::FromMilliseconds(1));
  loop.RunUntilIdle();
  EXPECT_EQ(order, (std::vector<std::string>{"now", "soon1", "soon2"}));
  clock.Advance(TimeDelta::FromMilliseconds(20));
  loop.RunUntilIdle();
  EXPECT_EQ(order.back(), "late");
}

TEST(MessageLoopTest, QuitNowLeavesQueuedTasksQueued) {
  MessageLoop loop;
  std::vector<std::string> order;
  RunLoop run_loop;
  loop.PostTask(FROM_HERE, Bind(&Record, &order, "first"));
  loop.PostTask(FROM_HERE, Bind(&QuitRunLoop, &run_loop));
  loop.PostTask(FROM_HERE, Bind(&Record, &order, "queued"));
  run_loop.Run();
  EXPECT_EQ(order, (std::vector<std::string>{"first"}));
  loop.RunUntilIdle();
  EXPECT_EQ(order, (std::vector<std::string>{"first", "queued"}));
}

TEST(MessageLoopTest, QuitWhenIdleRunsWhatIsQueuedFirst) {
  MessageLoop loop;
  std::vector<std::string> order;
  loop.PostTask(FROM_HERE, MessageLoop::QuitWhenIdleClosure());
  loop.PostTask(FROM_HERE, Bind(&Record, &order, "after quit"));
  loop.Run();
  EXPECT_EQ(order, (std::vector<std::string>{"after quit"}));
}

// Posts a task to the current loop from its destructor, as teardown code sometimes does.
class PostsWhenDestroyed {
 public:
  explicit PostsWhenDestroyed(scoped_refptr<DestructionCounted> counted) : counted_(counted) {}
  ~PostsWhenDestroyed() {
    MessageLoop::current()->PostTask(FROM_HERE, Bind(&DestructionCounted::Touch, counted_));
  }

 private:
  scoped_refptr<DestructionCounted> counted_;
};

void Nothing(PostsWhenDestroyed*) {}

TEST(MessageLoopTest, DestroyedLoopDeletesEveryQueuedTaskWithoutRunningIt) {
  std::atomic<int> destroyed{0};
  scoped_refptr<DestructionCounted> counted = new DestructionCounted(&destroyed);
  {
    MessageLoop loop;
    loop.PostTask(FROM_HERE, Bind(&DestructionCounted::Touch, counted));
    loop.PostDelayedTask(FROM_HERE, Bind(&DestructionCounted::Touch, counted),
                         TimeDelta::FromHours(1));
    loop.PostTask(FROM_HERE, Bind(&Nothing, Owned(new PostsWhenDestroyed(counted))));
    // Moves the delayed task into the loop's delayed queue, so both queues are exercised.
    MessageLoop::current()->PostTask(FROM_HERE, Bind([] {}));
  }
  EXPECT_EQ(counted->touched(), 0);
  EXPECT_TRUE(counted->HasOneRef());
  counted = nullptr;
  EXPECT_EQ(destroyed.load(), 1);
}

TEST(MessageLoopTest, NestedRunRunsTasksAndOuterQuitWaitsForIt) {
  MessageLoop loop;
  std::vector<std::string> order;
  RunLoop outer;
  loop.PostTask(FROM_HERE,
                Bind(
                    [](RunLoop* outer_loop, std::vector<std::string>* out) {
                      RunLoop inner;
                      MessageLoop::current()->PostTask(FROM_HERE, Bind(&QuitRunLoop, outer_loop));
                      MessageLoop::current()->PostTask(FROM_HERE, Bind(&Record, out, "inside"));
                      MessageLoop::current()->PostTask(FROM_HERE, inner.QuitClosure());
                      MessageLoop::current()->PostTask(FROM_HERE,
                                                       Bind(&Record, out, "left queued"));
                      inner.Run();
                      out->push_back("inner returned");
                    },
                    &outer, &order));
  loop.PostTask(FROM_HERE, Bind(&Record, &order, "queued before"));
  outer.Run();
  // The outer quit came during the inner run; the outer run ended as soon as the inner one did.
  EXPECT_EQ(order, (std::vector<std::string>{"queued before", "inside", "inner returned"}));
}

TEST(MessageLoopTest, ThreadNameIsGivenOnce) {
  MessageLoopForUI loop;
  loop.set_thread_name("DVBroadcastMain");
  EXPECT_EQ(loop.thread_name(), "DVBroadcastMain");
  EXPECT_EQ(MessageLoop::current()->type(), MessageLoop::TYPE_UI);
  EXPECT_EQ(MessageLoopForUI::current(), &loop);
  ScopedLogCapture capture;
  loop.set_thread_name("again");
  EXPECT_EQ(capture.Count("Should not rename this thread!"), 1u);
}

// A pump like one that lives in a browser's UI thread: Run() only attaches, and the host's own
// event dispatch calls back for work.
class HostDrivenPump : public MessagePump {
 public:
  static HostDrivenPump* last;
  static MessagePump* Create() { return last = new HostDrivenPump; }

  void Run(Delegate* delegate) override {
    if (!delegate_) delegate_ = delegate;
  }
  void Quit() override {}
  void ScheduleWork() override { schedule_work_calls.fetch_add(1); }
  void ScheduleDelayedWork(const TimeTicks& time) override { delayed_work_time = time; }

  Delegate* delegate_ = nullptr;
  std::atomic<int> schedule_work_calls{0};
  TimeTicks delayed_work_time;
};
HostDrivenPump* HostDrivenPump::last = nullptr;

class HostDrivenUiLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(MessageLoop::InitMessagePumpForUIFactory(&HostDrivenPump::Create));
  }
  void TearDown() override { MessageLoop::InitMessagePumpForUIFactory(nullptr); }
};

TEST_F(HostDrivenUiLoopTest, EachDoWorkRunsOneTask) {
  EXPECT_FALSE(MessageLoop::InitMessagePumpForUIFactory(&HostDrivenPump::Create));
  MessageLoopForUI loop;
  HostDrivenPump* pump = HostDrivenPump::last;
  RunLoop().Run();  // Attaches and returns at once.
  ASSERT_EQ(pump->delegate_, &loop);

  std::vector<std::string> order;
  std::thread poster([&] {
    for (const char* name : {"a", "b", "c"}) loop.PostTask(FROM_HERE, Bind(&Record, &order, name));
  });
  poster.join();
  // A burst asks for work once.
  EXPECT_EQ(pump->schedule_work_calls.load(), 1);

  EXPECT_TRUE(pump->delegate_->DoWork());
  EXPECT_EQ(order, (std::vector<std::string>{"a"}));
  EXPECT_TRUE(pump->delegate_->DoWork());
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(pump->delegate_->DoWork());
  EXPECT_FALSE(pump->delegate_->DoWork());
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(HostDrivenUiLoopTest, DelayedTaskIsAnnouncedAndRunWhenDue) {
  MessageLoopForUI loop;
  SimpleTestTickClock clock;
  loop.SetTickClockForTesting(&clock);
  HostDrivenPump* pump = HostDrivenPump::last;
  RunLoop().Run();
  std::vector<std::string> order;
  TimeTicks due = clock.NowTicks() + TimeDelta::FromMilliseconds(3);
  loop.PostDelayedTask(FROM_HERE, Bind(&Record, &order, "delayed"), TimeDelta::FromMilliseconds(3));
  EXPECT_FALSE(pump->delegate_->DoWork());  // Files the task; nothing is due yet.
  EXPECT_EQ(pump->delayed_work_time, due);

  TimeTicks next;
  EXPECT_FALSE(pump->delegate_->DoDelayedWork(&next));
  EXPECT_EQ(next, due);
  clock.Advance(TimeDelta::FromMilliseconds(3));
  EXPECT_TRUE(pump->delegate_->DoDelayedWork(&next));
  EXPECT_TRUE(next.is_null());
  EXPECT_EQ(order, (std::vector<std::string>{"delayed"}));
}

}  // namespace
}  // namespace base
