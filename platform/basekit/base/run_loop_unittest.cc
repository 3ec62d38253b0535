/*
 * Checks how a RunLoop ends or is kept from starting: a quit before the run, a quit posted from
 * another thread, and a quit closure that outlives its object.
 */
#include "base/run_loop.h"

#include <vector>

#include "base/bind.h"
#include "base/message_loop/message_loop.h"
#include "base/threading/thread.h"
#include "gtest/gtest.h"

namespace base {
namespace {

TEST(RunLoopTest, QuitBeforeRunReturnsWithoutRunningAnything) {
  MessageLoop loop;
  bool ran = false;
  loop.PostTask(FROM_HERE, Bind([](bool* out) { *out = true; }, &ran));
  RunLoop run_loop;
  run_loop.Quit();
  run_loop.Run();
  EXPECT_FALSE(ran);
  EXPECT_FALSE(run_loop.running());
}

TEST(RunLoopTest, QuitClosurePostedFromAnotherThreadEndsTheRun) {
  MessageLoopForUI loop;
  RunLoop run_loop;
  Thread other("quitter");
  ASSERT_TRUE(other.Start());
  scoped_refptr<MessageLoopProxy> main_proxy = loop.message_loop_proxy();
  // The other thread only posts the closure back to the main loop, because Quit must run on the
  // loop's own thread.
  other.PostTask(FROM_HERE, Bind([](scoped_refptr<MessageLoopProxy> proxy,
                                    Closure quit) { proxy->PostTask(FROM_HERE, quit); },
                                 main_proxy, run_loop.QuitClosure()));
  run_loop.Run();  // Returns only through the posted quit.
  other.Stop();
}

TEST(RunLoopTest, QuitClosureOfAGoneRunLoopDoesNothing) {
  MessageLoop loop;
  Closure quit;
  {
    RunLoop gone;
    quit = gone.QuitClosure();
  }
  // The closure holds a weak pointer that died with the RunLoop, so nothing is called; the task
  // below shows that the loop still works.
  quit.Run();
  std::vector<int> order;
  loop.PostTask(FROM_HERE, Bind([](std::vector<int>* out) { out->push_back(1); }, &order));
  loop.RunUntilIdle();
  EXPECT_EQ(order, std::vector<int>{1});
}

}  // namespace
}  // namespace base
