// What a post that wakes a sleeping message loop costs the process, against a post that waits
// for the loop's next wake-up: the cost the capture wake gate (service/media/capture/
// capture_wake_gate.h), the encode context's wake rule and the recorder's unwoken AAC frames
// save on every post they let wait.
//
//   wake_cost_benchmark [benchmark flags]
//
// A poster thread (the benchmark's own, as a capture thread) posts tasks to a base::Thread's
// loop (the product's MessageLoop on its epoll pump, as the main thread's) one every
// interval, sleeping in between as a capture thread waits for its device; one post in `every`
// wakes the loop (PostTaskWakingIf with a flag that reads true), the others wait in the queue
// for it (the flag reads false). The loop's tasks only count themselves. Reported a run, a post:
// the CPU time of the post itself on the poster's thread (its clock around the call: the
// wake-up's write), of the loop's thread (its clock, read from the poster before and after the
// run: the wake-ups, the waits and the tasks) and their sum; the poster's own sleeps are left
// out, as a capture thread waits for its device whatever it posts. every=1 is every post
// waking (the sound before the gate), every=2 a 20 ms gate at the microphone's 10 ms packets,
// every=7 the 70 ms one.
// The difference between two rows, a post, is what each unwoken post saves; load on the
// machine raises every row alike (the load average is printed beside them).
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "base/bind.h"
#include "base/message_loop/message_loop_proxy.h"
#include "base/threading/thread.h"
#include "bench/load_average.h"
#include "benchmark/benchmark.h"

namespace {

constexpr int kPosts = 400;

const std::atomic<bool> kWakes{true};
const std::atomic<bool> kWaits{false};

int64_t CpuNs(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

void Count(std::atomic<int>* ran) { ran->fetch_add(1, std::memory_order_relaxed); }

void TakeClock(std::atomic<clockid_t>* clock, std::atomic<bool>* taken) {
  clockid_t own;
  if (pthread_getcpuclockid(pthread_self(), &own) == 0) clock->store(own);
  taken->store(true);
}

void BM_PostsToASleepingLoop(benchmark::State& state) {
  const int every = static_cast<int>(state.range(0));
  const auto interval = std::chrono::microseconds(state.range(1));
  base::Thread loop("WakeCostLoop");
  if (!loop.Start()) {
    state.SkipWithError("the loop's thread did not start");
    return;
  }
  scoped_refptr<base::MessageLoopProxy> proxy = loop.message_loop_proxy();
  std::atomic<clockid_t> loop_clock{CLOCK_THREAD_CPUTIME_ID};
  std::atomic<bool> taken{false};
  proxy->PostTask(FROM_HERE, base::Bind(&TakeClock, &loop_clock, &taken));
  while (!taken.load()) std::this_thread::yield();
  if (loop_clock.load() == CLOCK_THREAD_CPUTIME_ID) {
    state.SkipWithError("the loop thread's CPU clock is not to be had");
    return;
  }
  int64_t post_ns = 0;
  int64_t loop_ns = 0;
  int64_t posts = 0;
  for (auto _ : state) {
    std::atomic<int> ran{0};
    // The loop sleeps before the first post.
    std::this_thread::sleep_for(interval);
    const int64_t loop_started = CpuNs(loop_clock.load());
    for (int i = 0; i < kPosts; ++i) {
      // The last post wakes the loop, so that every run ends with all its tasks run.
      const bool wakes = i % every == every - 1 || i == kPosts - 1;
      const base::Closure task = base::Bind(&Count, &ran);
      const int64_t before = CpuNs(CLOCK_THREAD_CPUTIME_ID);
      proxy->PostTaskWakingIf(FROM_HERE, task, wakes ? kWakes : kWaits);
      post_ns += CpuNs(CLOCK_THREAD_CPUTIME_ID) - before;
      std::this_thread::sleep_for(interval);
    }
    while (ran.load(std::memory_order_relaxed) < kPosts)
      std::this_thread::sleep_for(interval);
    loop_ns += CpuNs(loop_clock.load()) - loop_started;
    posts += kPosts;
  }
  loop.Stop();
  state.counters["post_us"] = static_cast<double>(post_ns) / 1000.0 / posts;
  state.counters["loop_us"] = static_cast<double>(loop_ns) / 1000.0 / posts;
  state.counters["cpu_us_a_post"] = static_cast<double>(post_ns + loop_ns) / 1000.0 / posts;
  state.counters["wakes_a_post"] = 1.0 / every;
  state.SetLabel(bench::LoadAverageText());
}

// {every, interval µs}: the microphone's 10 ms packets, in a tenth of their time.
BENCHMARK(BM_PostsToASleepingLoop)
    ->ArgNames({"every", "interval_us"})
    ->Args({1, 1000})
    ->Args({2, 1000})
    ->Args({7, 1000})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
