/*
 * Runs each test once per loop type to check three promises of the proxy: a task runs on the
 * thread of the loop it was posted to, a post to a dead loop fails without leaking the task, and
 * two loops posting to each other keep strict order. Workers are started with the type under test,
 * and results cross threads through an event, an atomic or the posted tasks themselves.
 */
#include "base/message_loop/message_loop_proxy.h"

#include <atomic>
#include <memory>

#include "base/bind.h"
#include "base/message_loop/message_loop.h"
#include "base/run_loop.h"
#include "base/synchronization/waitable_event.h"
#include "base/test/counted.h"
#include "base/threading/thread.h"
#include "gtest/gtest.h"

namespace base {
namespace {

// Cross-thread posts on every kind of loop (the default pump and the epoll pump wake apart).
class MessageLoopProxyTest : public ::testing::TestWithParam<MessageLoop::Type> {};

// With no pump factory installed, a UI loop gets the epoll pump too, so the last two types differ
// in how the loop is made rather than in how it wakes.
INSTANTIATE_TEST_SUITE_P(Pumps, MessageLoopProxyTest,
                         ::testing::Values(MessageLoop::TYPE_DEFAULT, MessageLoop::TYPE_IO,
                                           MessageLoop::TYPE_UI));

TEST_P(MessageLoopProxyTest, PostsFromAnyThreadRunOnTheLoopsThread) {
  Thread worker("worker");
  ASSERT_TRUE(worker.StartWithOptions(Thread::Options(GetParam(), 0)));
  scoped_refptr<MessageLoopProxy> worker_proxy = worker.message_loop_proxy();
  EXPECT_FALSE(worker_proxy->BelongsToCurrentThread());

  std::atomic<bool> belonged{false};
  WaitableEvent done(false, false);
  EXPECT_TRUE(worker_proxy->PostTask(
      FROM_HERE,
      Bind(
          [](scoped_refptr<MessageLoopProxy> proxy, std::atomic<bool>* out, WaitableEvent* event) {
            out->store(proxy->BelongsToCurrentThread() && MessageLoopProxy::current() == proxy);
            event->Signal();
          },
          worker_proxy, &belonged, &done)));
  done.Wait();
  EXPECT_TRUE(belonged.load());
}

TEST_P(MessageLoopProxyTest, PostAfterTheLoopIsGoneFailsAndReleasesTheTask) {
  std::atomic<int> destroyed{0};
  scoped_refptr<MessageLoopProxy> proxy;
  {
    // Being made on this thread makes it the current loop, which is how the next line finds its
    // proxy. The reference taken there keeps the proxy alive past the loop.
    MessageLoop loop(GetParam());
    proxy = MessageLoopProxy::current();
  }
  EXPECT_FALSE(proxy->BelongsToCurrentThread());
  // The temporary closure holds the only reference to the counted object. The refused post keeps
  // no copy, so the object dies at the end of this statement and the count is 1 on the next.
  EXPECT_FALSE(proxy->PostTask(
      FROM_HERE,
      Bind(&DestructionCounted::Touch, make_scoped_refptr(new DestructionCounted(&destroyed)))));
  EXPECT_EQ(destroyed.load(), 1);
  EXPECT_FALSE(proxy->PostDelayedTask(FROM_HERE, Bind([] {}), TimeDelta::FromSeconds(1)));
}

TEST_P(MessageLoopProxyTest, PingPongBetweenTwoLoopsKeepsOrder) {
  // The main thread's loop and a worker's loop hand a counter back and forth; every hop is a
  // posted task, and each side sees the values strictly in turn.
  MessageLoop main_loop(GetParam());
  Thread worker("pong");
  ASSERT_TRUE(worker.StartWithOptions(Thread::Options(GetParam(), 0)));
  struct Rally {
    scoped_refptr<MessageLoopProxy> main;
    scoped_refptr<MessageLoopProxy> worker;
    std::vector<int> main_seen;    // Main thread only.
    std::vector<int> worker_seen;  // Worker thread only until the rally ends.
    Closure quit;
  } rally{main_loop.message_loop_proxy(), worker.message_loop_proxy(), {}, {}, Closure()};
  RunLoop run_loop;
  rally.quit = run_loop.QuitClosure();

  struct Hop {
    static void OnWorker(Rally* r, int value) {
      r->worker_seen.push_back(value);
      r->main->PostTask(FROM_HERE, Bind(&Hop::OnMain, r, value + 1));
    }
    static void OnMain(Rally* r, int value) {
      r->main_seen.push_back(value);
      // The worker gets the even values 0 to 2000 and the main thread the odd ones 1 to 2001. 1999
      // is still sent on, comes back as 2001 and ends the rally, so each side has seen 1001
      // values.
      if (value >= 2000) {
        r->quit.Run();
        return;
      }
      r->worker->PostTask(FROM_HERE, Bind(&Hop::OnWorker, r, value + 1));
    }
  };
  // The reply may arrive before the run below starts; it then waits in the main loop's queue.
  rally.worker->PostTask(FROM_HERE, Bind(&Hop::OnWorker, &rally, 0));
  run_loop.Run();
  // The worker is stopped before this thread reads the vector that the worker filled.
  worker.Stop();
  ASSERT_EQ(rally.main_seen.size(), 1001u);
  ASSERT_EQ(rally.worker_seen.size(), 1001u);
  for (size_t i = 0; i < rally.main_seen.size(); ++i) {
    EXPECT_EQ(rally.worker_seen[i], static_cast<int>(2 * i));
    EXPECT_EQ(rally.main_seen[i], static_cast<int>(2 * i + 1));
  }
}

}  // namespace
}  // namespace base
