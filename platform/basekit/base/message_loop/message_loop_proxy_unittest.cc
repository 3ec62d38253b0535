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

TEST(MessageLoopProxyTest, PostsFromAnyThreadRunOnTheLoopsThread) {
  Thread worker("worker");
  ASSERT_TRUE(worker.Start());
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

TEST(MessageLoopProxyTest, PostAfterTheLoopIsGoneFailsAndReleasesTheTask) {
  std::atomic<int> destroyed{0};
  scoped_refptr<MessageLoopProxy> proxy;
  {
    MessageLoop loop;
    proxy = MessageLoopProxy::current();
  }
  EXPECT_FALSE(proxy->BelongsToCurrentThread());
  EXPECT_FALSE(proxy->PostTask(
      FROM_HERE,
      Bind(&DestructionCounted::Touch, make_scoped_refptr(new DestructionCounted(&destroyed)))));
  EXPECT_EQ(destroyed.load(), 1);
  EXPECT_FALSE(proxy->PostDelayedTask(FROM_HERE, Bind([] {}), TimeDelta::FromSeconds(1)));
}

TEST(MessageLoopProxyTest, PingPongBetweenTwoLoopsKeepsOrder) {
  // The main thread's loop and a worker's loop hand a counter back and forth; every hop is a
  // posted task, and each side sees the values strictly in turn.
  MessageLoop main_loop;
  Thread worker("pong");
  ASSERT_TRUE(worker.Start());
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
      if (value >= 100) {
        r->quit.Run();
        return;
      }
      r->worker->PostTask(FROM_HERE, Bind(&Hop::OnWorker, r, value + 1));
    }
  };
  rally.worker->PostTask(FROM_HERE, Bind(&Hop::OnWorker, &rally, 0));
  run_loop.Run();
  worker.Stop();
  ASSERT_EQ(rally.main_seen.size(), 51u);
  ASSERT_EQ(rally.worker_seen.size(), 51u);
  for (size_t i = 0; i < rally.main_seen.size(); ++i) {
    EXPECT_EQ(rally.worker_seen[i], static_cast<int>(2 * i));
    EXPECT_EQ(rally.main_seen[i], static_cast<int>(2 * i + 1));
  }
}

}  // namespace
}  // namespace base
